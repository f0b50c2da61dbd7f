import type { IDisposable, IParser } from "@xterm/xterm";

import { parseClipboardRequest } from "./clipboardRequest";
import type { Mark } from "./commandMarks";
import type { CommandRecord, CommandTracker } from "./commandRecords";
import { parseProgress } from "./paneSignals";
import { parseOmbrelCwd, parseOsc7 } from "./workingFolder";

export interface ChunkState {
  // Whether the chunk being parsed is live output (not replayed backlog or history).
  live: boolean;
  // Its timestamp in milliseconds.
  time: number;
}

export interface SequenceHandlers {
  kind: "local" | "ssh" | "serial" | "preview";
  windowsLocal: boolean;
  chunk(): ChunkState;
  tracker: CommandTracker;
  mark(mark: Mark, first: boolean): void;
  // A command ended in live output.
  finished(record: CommandRecord): void;
  folder(path: string): void;
  freeType(message: string, live: boolean): void;
  clipboard(text: string): void;
  progress(progress: { state: number; value: number } | null): void;
}

// The shell-integration and program sequences the view reads from the output. Every one of
// these kinds is consumed, malformed or not; the environment records are left to their own
// reader.
export function registerShellSequences(parser: IParser, h: SequenceHandlers): IDisposable[] {
  const onMark = (data: string) => {
    const first = !h.tracker.integrated;
    const { time, live } = h.chunk();
    const { mark, finished } = h.tracker.handle(data, time);
    if (!mark) return;
    h.mark(mark, first);
    if (finished && live) h.finished(finished);
  };
  return [
    parser.registerOscHandler(133, (data) => (onMark(data), true)),
    parser.registerOscHandler(633, (data) => {
      if (data.startsWith("OmbrelEnv;")) return false;
      if (data.startsWith("OmbrelCwd;")) {
        const path = h.kind === "local" ? parseOmbrelCwd(data.slice(10)) : null;
        if (path) h.folder(path);
      } else if (data.startsWith("OmbrelFreeType;")) {
        h.freeType(data.slice(15), h.chunk().live);
      } else {
        onMark(data);
      }
      return true;
    }),
    parser.registerOscHandler(7, (data) => {
      const path = parseOsc7(data, h.windowsLocal);
      if (path) h.folder(path);
      return true;
    }),
    parser.registerOscHandler(52, (data) => {
      if (!h.chunk().live) return true;
      const text = parseClipboardRequest(data);
      if (text !== null) h.clipboard(text);
      return true;
    }),
    parser.registerOscHandler(9, (data) => {
      if (!data.startsWith("4;")) return false;
      const progress = parseProgress(data);
      if (progress && h.chunk().live) h.progress(progress.state === 0 ? null : progress);
      return true;
    }),
  ];
}
