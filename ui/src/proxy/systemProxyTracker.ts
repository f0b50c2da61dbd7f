// Follows the operating system's proxy: asks every 30 s and takes every pushed snapshot, then
// applies the last one once things have been quiet for 400 ms, so a burst of changes from the
// system settings becomes one notice and one reconnect question.
import { asSnapshot, snapshotFingerprint, type SystemProxySnapshot } from "./effectiveProxy";

export const POLL_INTERVAL_MS = 30_000;
export const SETTLE_MS = 400;

export interface TrackerDeps {
  ask(): Promise<unknown>;
  listen(callback: (payload: unknown) => void): Promise<() => void>;
  savedFingerprint(): string;
  saveFingerprint(fingerprint: string): void;
  // A change after the first application, with the state before it.
  changed(before: SystemProxySnapshot | null, after: SystemProxySnapshot | null, beforeFingerprint: string): void;
  // Every applied snapshot, for the page's state line.
  applied?(snapshot: SystemProxySnapshot | null): void;
}

export class SystemProxyTracker {
  private current: SystemProxySnapshot | null = null;
  private pending: SystemProxySnapshot | null = null;
  private settle: ReturnType<typeof setTimeout> | undefined;
  private poll: ReturnType<typeof setTimeout> | undefined;
  private unlisten: (() => void) | undefined;
  private first = true;
  private stopped = false;
  // Counts pushed snapshots: an answer to an ask sent before the last push is older than it.
  private pushes = 0;

  constructor(private readonly deps: TrackerDeps) {}

  async start(): Promise<void> {
    this.ask();
    const unlisten = await this.deps
      .listen((payload) => {
        this.pushes += 1;
        this.offer(asSnapshot(payload));
      })
      .catch(() => undefined);
    if (this.stopped) unlisten?.();
    else this.unlisten = unlisten;
  }

  stop(): void {
    this.stopped = true;
    clearTimeout(this.settle);
    clearTimeout(this.poll);
    this.unlisten?.();
  }

  snapshot(): SystemProxySnapshot | null {
    return this.current;
  }

  private ask(): void {
    const pushesBefore = this.pushes;
    this.deps.ask().then(
      (reply) => this.answered(asSnapshot(reply), pushesBefore),
      () => this.answered(null, pushesBefore),
    );
  }

  private answered(snapshot: SystemProxySnapshot | null, pushesBefore: number): void {
    if (this.stopped) return;
    if (this.pushes === pushesBefore) this.offer(snapshot);
    this.poll = setTimeout(() => this.ask(), POLL_INTERVAL_MS);
  }

  private offer(snapshot: SystemProxySnapshot | null): void {
    if (this.stopped) return;
    this.pending = snapshot;
    clearTimeout(this.settle);
    this.settle = setTimeout(() => this.apply(), SETTLE_MS);
  }

  private apply(): void {
    const before = this.current;
    const after = this.pending;
    this.current = after;
    const saved = this.deps.savedFingerprint();
    const fingerprint = snapshotFingerprint(after);
    const first = this.first;
    this.first = false;
    this.deps.applied?.(after);
    if (fingerprint === saved) return;
    this.deps.saveFingerprint(fingerprint);
    if (!first) this.deps.changed(before, after, saved);
  }
}
