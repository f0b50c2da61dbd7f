import type { Terminal } from "@xterm/xterm";

import { getSettings } from "../../stores/settingsStore";
import type { PaneKind } from "../../stores/workspaceStore";
import { inBroadcastGroup } from "../broadcast";
import type { CommandTracker } from "../commandRecords";
import type { FreeTypingSession } from "../freeTyping";

export interface CommandLineDeps {
  paneId: string;
  kind: PaneKind;
  term: Terminal;
  element: HTMLElement;
  tracker: CommandTracker;
  freeTyping: FreeTypingSession;
  paneOnline(): boolean;
}

// The shell's command line as the page sees it: where it starts (the input mark), whether
// free typing may edit it, and which characters of it a cell or the selection covers.
export class CommandLine {
  constructor(private readonly deps: CommandLineDeps) {}

  get shellPane(): boolean {
    return this.deps.kind === "local" || this.deps.kind === "ssh";
  }

  mouseTracked(): boolean {
    return this.deps.term.modes.mouseTrackingMode !== "none";
  }

  // Free typing applies to an online shell pane at its prompt, outside broadcast.
  editable(): boolean {
    const { term, tracker, freeTyping, paneId } = this.deps;
    return (
      getSettings().freeTypeMode &&
      this.shellPane &&
      this.deps.paneOnline() &&
      !inBroadcastGroup(paneId) &&
      term.buffer.active.type === "normal" &&
      !this.mouseTracked() &&
      tracker.inputMark !== null &&
      freeTyping.ready
    );
  }

  // The character offset within the command line of a buffer cell, or null outside it.
  offsetOf(col: number, row: number): number | null {
    const { term, tracker } = this.deps;
    const mark = tracker.inputMark;
    if (!mark) return null;
    const buffer = term.buffer.active;
    const cursorRow = buffer.baseY + buffer.cursorY;
    if (row < mark.line || row > cursorRow + 1 || (row === mark.line && col < mark.column)) return null;
    let text = "";
    for (let y = mark.line; y <= row; y++) {
      const line = buffer.getLine(y);
      if (!line) return null;
      text += line.translateToString(y !== row, y === mark.line ? mark.column : 0, y === row ? col : undefined);
    }
    return [...text.replace(/\s+$/, (s) => (row === cursorRow ? s : ""))].length;
  }

  // The command-line offset under a pointer event, or null.
  offsetAt(event: MouseEvent): number | null {
    const { term, element } = this.deps;
    const screen = element.querySelector(".xterm-screen");
    if (!screen) return null;
    const rect = screen.getBoundingClientRect();
    if (rect.width <= 0 || rect.height <= 0) return null;
    const col = Math.floor(((event.clientX - rect.left) / rect.width) * term.cols);
    const row = Math.floor(((event.clientY - rect.top) / rect.height) * term.rows) + term.buffer.active.viewportY;
    return this.offsetOf(Math.max(0, Math.min(term.cols, col)), row);
  }

  // The selection as a range of the command line, or null when it reaches outside it.
  selectionRange(): [number, number] | null {
    const pos = this.deps.term.getSelectionPosition();
    if (!pos) return null;
    const from = this.offsetOf(pos.start.x, pos.start.y);
    const to = this.offsetOf(pos.end.x, pos.end.y);
    return from === null || to === null ? null : [Math.min(from, to), Math.max(from, to)];
  }
}
