import type { IMarker, Terminal } from "@xterm/xterm";

import { parseMark, stateOfExit, type CommandState, type Mark } from "./commandMarks";

export const MAX_RECORDS = 200;
export const MAX_TOTAL_TEXT = 4_000_000;
export const MAX_RECORD_TEXT = 1_000_000;
export const MAX_LABEL = 160;

export interface CommandRecord {
  id: number;
  prompt: IMarker;
  output: IMarker;
  outputColumn: number;
  end?: IMarker;
  cwd: string | null;
  label: string;
  startedAt: number;
  finishedAt?: number;
  state: CommandState;
  exitCode: number | null;
  text: string;
  partial: boolean;
}

// Enough of a terminal for the tracker; the window's and the headless emulator both fit.
export type MarkTerminal = Pick<Terminal, "buffer" | "registerMarker">;

interface Position {
  marker: IMarker;
  column: number;
}

// Text of the active buffer between two positions, wrapped rows joined without a break.
function textBetween(term: MarkTerminal, from: Position, to: { line: number; column: number }): string {
  const buffer = term.buffer.active;
  let out = "";
  for (let y = from.marker.line; y <= to.line && y < buffer.length; y++) {
    const line = buffer.getLine(y);
    if (!line) continue;
    if (y > from.marker.line && !line.isWrapped) out += "\n";
    const start = y === from.marker.line ? from.column : 0;
    const end = y === to.line ? to.column : undefined;
    out += line.translateToString(end === undefined, start, end);
  }
  return out;
}

const cursorAt = (term: MarkTerminal) => {
  const b = term.buffer.active;
  return { line: b.baseY + b.cursorY, column: b.cursorX };
};

export const commandLabel = (raw: string) => raw.trim().replace(/\s+/g, " ").slice(0, MAX_LABEL);

// The commands a shell reported through its marks, oldest first, within the count and text
// limits; plus which one the user selected with the navigation keys.
export class CommandTracker {
  integrated = false;
  records: CommandRecord[] = [];
  selected: number | null = null;
  cwd: string | null = null;
  private nextId = 1;
  private prompt: IMarker | null = null;
  private input: Position | null = null;
  private running: CommandRecord | null = null;

  constructor(private readonly term: MarkTerminal) {}

  get inputMark(): { line: number; column: number } | null {
    return this.input && !this.input.marker.isDisposed ? { line: this.input.marker.line, column: this.input.column } : null;
  }

  get current(): CommandRecord | null {
    return this.running;
  }

  // One OSC 133/633 payload; returns the record a D mark finished (null otherwise). A
  // payload of another kind is consumed without effect.
  handle(data: string, timestamp: number): { mark: Mark | null; finished: CommandRecord | null } {
    const mark = parseMark(data);
    if (!mark) return { mark: null, finished: null };
    this.integrated = true;
    if (this.term.buffer.active.type === "alternate") return { mark, finished: null };
    switch (mark.kind) {
      case "A":
        if (this.running) this.close(null, timestamp);
        this.prompt = this.markCursor();
        return { mark, finished: null };
      case "B": {
        const marker = this.markCursor();
        if (marker) this.input = { marker, column: this.term.buffer.active.cursorX };
        return { mark, finished: null };
      }
      case "C":
        this.start(timestamp);
        return { mark, finished: null };
      case "D": {
        if (!this.running) return { mark, finished: null };
        return { mark, finished: this.close(mark.exitCode, timestamp) };
      }
    }
  }

  // The alternate screen came up while a command ran: its output is not all in the buffer.
  alternateScreen(): void {
    if (this.running) this.running.partial = true;
  }

  // The backend ended: a running command closes without a code and without notice.
  backendEnded(timestamp: number): void {
    if (this.running) this.close(null, timestamp);
  }

  private markCursor(): IMarker | null {
    return this.term.registerMarker(0) ?? null;
  }

  private start(timestamp: number): void {
    if (this.running) return;
    const output = this.markCursor();
    if (!output) return;
    const column = this.term.buffer.active.cursorX;
    const label = this.input && !this.input.marker.isDisposed ? commandLabel(textBetween(this.term, this.input, { line: output.line, column })) : "";
    this.running = {
      id: this.nextId++,
      prompt: this.prompt && !this.prompt.isDisposed ? this.prompt : (this.input?.marker ?? output),
      output,
      outputColumn: column,
      cwd: this.cwd,
      label,
      startedAt: timestamp,
      state: "running",
      exitCode: null,
      text: "",
      partial: false,
    };
    this.records.push(this.running);
    this.prune();
  }

  private close(exitCode: number | null, timestamp: number): CommandRecord | null {
    const record = this.running;
    this.running = null;
    if (!record) return null;
    record.finishedAt = timestamp;
    record.exitCode = exitCode;
    record.state = stateOfExit(exitCode);
    const end = this.markCursor();
    if (end) record.end = end;
    if (!record.output.isDisposed) {
      let text = textBetween(this.term, { marker: record.output, column: record.outputColumn }, cursorAt(this.term));
      if (text.length > MAX_RECORD_TEXT) {
        text = text.slice(text.length - MAX_RECORD_TEXT);
        record.partial = true;
      }
      record.text = text;
    } else {
      record.partial = true;
    }
    this.prune();
    return record;
  }

  // Oldest first: records whose end scrolled out, then over the count, then over the text.
  private prune(): void {
    const before = this.records.length;
    this.records = this.records.filter((r) => !r.end?.isDisposed);
    let total = this.records.reduce((sum, r) => sum + r.text.length, 0);
    while (this.records.length > MAX_RECORDS || (total > MAX_TOTAL_TEXT && this.records.length > 1)) {
      const gone = this.records.shift()!;
      total -= gone.text.length;
    }
    if (this.records.length !== before) this.selected = null;
  }

  // Cmd/Ctrl+Up and Down: the command to select and where to scroll, or null when there is
  // nothing to move through.
  navigate(direction: "up" | "down"): { line: number } | { bottom: true } | null {
    this.prune();
    const list = this.records.filter((r) => !r.prompt.isDisposed);
    if (list.length === 0) return null;
    const buffer = this.term.buffer.active;
    let index: number | null;
    const at = this.selected === null ? -1 : list.findIndex((r) => r.id === this.selected);
    if (at >= 0) {
      index = direction === "up" ? Math.max(0, at - 1) : at + 1 < list.length ? at + 1 : null;
    } else if (direction === "up") {
      const atBottom = buffer.viewportY >= buffer.baseY;
      let above = list.length - 1;
      if (!atBottom) while (above >= 0 && list[above].prompt.line >= buffer.viewportY) above--;
      index = above >= 0 ? above : 0;
    } else {
      const below = list.findIndex((r) => r.prompt.line > buffer.viewportY);
      index = below >= 0 ? below : null;
    }
    if (index === null) {
      this.selected = null;
      return { bottom: true };
    }
    this.selected = list[index].id;
    return { line: list[index].prompt.line };
  }
}
