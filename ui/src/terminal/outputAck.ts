// Acknowledges parsed chunks to the core: the newest parsed sequence number goes out at most
// once per microtask, without waiting for earlier replies (the core can emit its next batch
// while the rest of this one is still parsed).
export class OutputAcker {
  private parsedSeq = 0;
  private sent = 0;
  private scheduled = false;
  private disposed = false;

  constructor(private readonly send: (seq: number) => Promise<unknown>) {}

  parsed(seq: number): void {
    if (this.disposed || seq <= this.parsedSeq) return;
    this.parsedSeq = seq;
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
    this.send(this.sent).catch((error) => console.error("terminal output acknowledgement:", error));
  }
}
