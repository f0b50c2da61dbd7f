// The built-in editor's writes to its local copy: the text goes out 400 ms after the last
// keystroke, one write after another, and a save flushes what is still waiting first.
export const WRITE_DELAY_MS = 400;

export class DraftWriter {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private waiting: string | null = null;
  private chain: Promise<void> = Promise.resolve();

  constructor(
    private readonly write: (text: string) => Promise<void>,
    private readonly failed: (error: unknown) => void,
  ) {}

  // Whether text typed has not reached the copy yet.
  get pending(): boolean {
    return this.waiting !== null;
  }

  typed(text: string): void {
    this.waiting = text;
    if (this.timer) clearTimeout(this.timer);
    this.timer = setTimeout(() => void this.flush(), WRITE_DELAY_MS);
  }

  // Resolves once every write asked so far has ended.
  flush(): Promise<void> {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    const text = this.waiting;
    this.waiting = null;
    if (text !== null) this.chain = this.chain.then(() => this.write(text)).catch(this.failed);
    return this.chain;
  }

  cancel(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    this.waiting = null;
  }
}
