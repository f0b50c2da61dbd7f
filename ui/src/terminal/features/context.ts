import type { Terminal } from "@xterm/xterm";

import type { Core } from "../../bridge";
import type { PaneKind } from "../../stores/workspaceStore";
import type { ClipboardPolicy } from "../clipboardRequest";
import type { CommandTracker } from "../commandRecords";
import type { FreeTypingSession } from "../freeTyping";
import type { IdleDetector } from "../idleDetector";
import type { KeyboardProtocol } from "../keyboardProtocol";
import type { CommandLine } from "./commandLine";
import type { TerminalClipboard } from "./terminalClipboard";

// What the chunk being parsed is: live output may ring, report and answer; replayed output
// only draws.
export interface ChunkState {
  live: boolean;
  time: number;
}

// What a pane's session lends its features: the emulator, the ways to the backend and the
// state the features share. The session owns all of it and outlives every feature.
export interface FeatureHost {
  readonly core: Core;
  readonly paneId: string;
  readonly kind: PaneKind;
  readonly term: Terminal;
  readonly element: HTMLElement;
  readonly chunk: ChunkState;
  readonly tracker: CommandTracker;
  readonly protocol: KeyboardProtocol;
  readonly idle: IdleDetector;
  readonly freeTyping: FreeTypingSession;
  readonly clipboardPolicy: ClipboardPolicy;
  readonly commandLine: CommandLine;
  readonly clipboard: TerminalClipboard;
  // Bytes to this pane's backend only (no broadcast, no free-typing queue).
  send(data: string): void;
  // What the user typed, through broadcast and free typing.
  input(data: string): void;
  // One step bigger (+1) or smaller (-1) than the settings' font size, for this pane only.
  zoom(step: 1 | -1): void;
  // Opens the interface's own menu at a point of the page; with an image, the image menu.
  showMenu(x: number, y: number, image?: HTMLCanvasElement): void;
  // The inline image drawn at a point of the page, if any.
  imageAt(x: number, y: number): HTMLCanvasElement | undefined;
  paneOnline(): boolean;
  // A live command of the shell finished (history and environment records follow sooner).
  commandFinished(): void;
}

// One feature around the emulator; it takes back everything it installed.
export interface Feature {
  dispose(): void;
}

// Adds a listener and returns what removes it.
export function listenOn<K extends keyof HTMLElementEventMap>(
  target: HTMLElement | Window,
  type: K,
  handler: (event: HTMLElementEventMap[K]) => void,
  capture = false,
): () => void {
  target.addEventListener(type, handler as EventListener, capture);
  return () => target.removeEventListener(type, handler as EventListener, capture);
}

// A feature made of xterm disposables and removal functions.
export function featureOf(...parts: Array<{ dispose(): void } | (() => void)>): Feature {
  return {
    dispose() {
      for (const part of parts) {
        if (typeof part === "function") part();
        else part.dispose();
      }
    },
  };
}
