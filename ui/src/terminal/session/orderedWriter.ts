// Input to a backend, one write in flight at a time. An SSH channel's write is a task on the
// core's runtime, so two writes sent together may overtake each other and swap the keys they
// carry; whatever is typed while a write is in flight goes out in one piece after it. A write
// that fails (a channel gone, or the core's own time limit on a stalled channel) lets the next
// one go.
export class OrderedWriter {
  private queued = "";
  private inFlight = false;

  constructor(private readonly write: (data: string) => Promise<unknown>) {}

  send(data: string): void {
    this.queued += data;
    if (!this.inFlight) this.next();
  }

  private next(): void {
    const data = this.queued;
    this.queued = "";
    if (!data) {
      this.inFlight = false;
      return;
    }
    this.inFlight = true;
    this.write(data).then(
      () => this.next(),
      () => this.next(),
    );
  }
}
