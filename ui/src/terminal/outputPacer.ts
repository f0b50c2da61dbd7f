// Feeds output into the emulator in slices, waiting while too much is written but not yet
// parsed, and says when each chunk has been parsed whole.
export const SLICE = 65_536;
export const PAUSE_AT = 262_144;
export const RESUME_AT = 131_072;

export interface PacerSink {
  // The callback runs once the emulator has parsed this data.
  write(data: string, parsed: () => void): void;
}

interface Item {
  data: string;
  offset: number;
  started: boolean;
  before?: () => void;
  after?: () => void;
}

// The end of a slice of at most `max` characters that does not split a surrogate pair.
export function sliceEnd(data: string, offset: number, max = SLICE): number {
  let end = Math.min(data.length, offset + max);
  if (end < data.length && end > offset + 1) {
    const last = data.charCodeAt(end - 1);
    if (last >= 0xd800 && last <= 0xdbff) end--;
  }
  return end;
}

// The newest write whose parse callback has not run yet, and what is to run right after it.
interface Pending {
  hooks: Array<() => void>;
}

export class OutputPacer {
  private queue: Item[] = [];
  private inFlight = 0;
  private paused = false;
  private disposed = false;
  private tail: Pending | null = null;

  constructor(private readonly sink: PacerSink) {}

  get unparsed(): number {
    return this.inFlight;
  }

  // `before` runs just before the emulator parses the chunk, `after` once it parsed it all.
  push(data: string, before?: () => void, after?: () => void): void {
    if (this.disposed) return;
    this.queue.push({ data, offset: 0, started: false, before, after });
    this.pump();
  }

  dispose(): void {
    this.disposed = true;
    this.queue = [];
  }

  private pump(): void {
    while (!this.paused && !this.disposed && this.queue.length) {
      const item = this.queue[0];
      if (!item.started) {
        item.started = true;
        if (item.before) this.afterWrites(item.before);
      }
      if (item.offset >= item.data.length) {
        this.queue.shift();
        if (item.after) this.afterWrites(item.after);
        continue;
      }
      const end = sliceEnd(item.data, item.offset);
      const slice = item.data.slice(item.offset, end);
      item.offset = end;
      this.write(slice);
      if (this.inFlight >= PAUSE_AT) this.paused = true;
    }
  }

  private write(data: string, hooks: Array<() => void> = []): void {
    const pending: Pending = { hooks };
    this.tail = pending;
    this.inFlight += data.length;
    this.sink.write(data, () => {
      if (this.tail === pending) this.tail = null;
      for (const hook of pending.hooks) hook();
      if (data.length) this.parsed(data.length);
    });
  }

  // Runs `hook` as soon as everything written so far is parsed: from the newest write's own
  // callback while one is pending (the emulator calls it before parsing anything after it),
  // otherwise through an empty write. A flood of small chunks thus costs the emulator one
  // write per chunk instead of three.
  private afterWrites(hook: () => void): void {
    if (this.tail) this.tail.hooks.push(hook);
    else this.write("", [hook]);
  }

  private parsed(length: number): void {
    this.inFlight -= length;
    if (this.paused && this.inFlight <= RESUME_AT) {
      this.paused = false;
      this.pump();
    }
  }
}
