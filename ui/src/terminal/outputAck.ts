// Acknowledges parsed chunks to the core as they finish, one request at a time: while one is
// on its way, later sequence numbers wait and only the newest is sent next. Acknowledging
// each chunk as soon as it is parsed (not each event's batch) keeps the core's window moving.
export class OutputAcker {
  private sending = false;
  private waiting: number | null = null;
  private sent = 0;
  private disposed = false;

  constructor(private readonly send: (seq: number) => Promise<unknown>) {}

  parsed(seq: number): void {
    if (this.disposed || seq <= this.sent || (this.waiting !== null && seq <= this.waiting)) return;
    this.waiting = seq;
    if (!this.sending) void this.flush();
  }

  dispose(): void {
    this.disposed = true;
  }

  private async flush(): Promise<void> {
    this.sending = true;
    while (this.waiting !== null && !this.disposed) {
      const seq = this.waiting;
      this.waiting = null;
      this.sent = seq;
      await this.send(seq).catch((error) => console.error("terminal output acknowledgement:", error));
    }
    this.sending = false;
  }
}
