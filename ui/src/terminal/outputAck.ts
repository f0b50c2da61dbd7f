// Acknowledges parsed chunks to the core: the newest parsed sequence number goes out once per
// microtask, without waiting for earlier replies. The emulator parses many chunks in one
// task, so a task that has parsed EAGER_AFTER characters since the last acknowledgement
// also sends one at once: the core can emit its next batch while the rest is still parsed.
export const EAGER_AFTER = 65_536;

export class OutputAcker {
  private parsedSeq = 0;
  private sent = 0;
  private unsent = 0;
  private scheduled = false;
  private disposed = false;

  constructor(private readonly send: (seq: number) => Promise<unknown>) {}

  // `length`: the characters of the chunk that was parsed.
  parsed(seq: number, length = 0): void {
    if (this.disposed || seq <= this.parsedSeq) return;
    this.parsedSeq = seq;
    this.unsent += length;
    if (this.unsent >= EAGER_AFTER) {
      this.flush();
      return;
    }
    if (this.scheduled) return;
    this.scheduled = true;
    queueMicrotask(() => {
      this.scheduled = false;
      this.flush();
    });
  }

  dispose(): void {
    this.disposed = true;
  }

  private flush(): void {
    if (this.disposed || this.parsedSeq <= this.sent) return;
    this.sent = this.parsedSeq;
    this.unsent = 0;
    this.send(this.sent).catch((error) => console.error("terminal output acknowledgement:", error));
  }
}
