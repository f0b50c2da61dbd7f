export interface Size {
  cols: number;
  rows: number;
}

// Size changes go to the backend one at a time, the latest winning: a drag that resizes
// the view forty times sends the first size and then only the last one.
export class SizeSync {
  private wanted: Size | null = null;
  private sending = false;
  private push: ((size: Size) => Promise<unknown>) | null = null;
  private disposed = false;

  // Sizes wanted before the backend exists wait for this.
  connect(push: (size: Size) => Promise<unknown>): void {
    this.push = push;
    void this.drain();
  }

  want(size: Size): void {
    this.wanted = size;
    void this.drain();
  }

  dispose(): void {
    this.disposed = true;
  }

  private async drain(): Promise<void> {
    if (this.sending || !this.push) return;
    this.sending = true;
    while (this.wanted && !this.disposed) {
      const size = this.wanted;
      this.wanted = null;
      await this.push(size).catch(() => {});
    }
    this.sending = false;
  }
}
