// Notices the end of a long burst of output in a terminal without shell integration.
export const BURST_GAP_MS = 1500;

export interface IdleThresholds {
  idleThresholdMs: number;
  minActiveMs: number;
  minChunkCount: number;
}

const ENTER_ALT = ["\x1b[?1049h", "\x1b[?47h"];
const LEAVE_ALT = ["\x1b[?1049l", "\x1b[?47l"];
const TAIL = 16;

interface Burst {
  start: number;
  last: number;
  active: number;
  chunks: number;
  fired: boolean;
}

export class IdleDetector {
  private burst: Burst | null = null;
  private alternate: Burst | null = null;
  private tail = "";
  private timer: ReturnType<typeof setTimeout> | null = null;
  private stopped = false;

  constructor(
    private readonly thresholds: () => IdleThresholds,
    private readonly fire: () => void,
    private readonly now: () => number = Date.now,
  ) {}

  private limits(): IdleThresholds {
    const t = this.thresholds();
    return {
      idleThresholdMs: Math.max(250, t.idleThresholdMs),
      minActiveMs: Math.max(0, t.minActiveMs),
      minChunkCount: Math.max(1, t.minChunkCount),
    };
  }

  private reached(b: Burst | null): boolean {
    if (!b || b.fired) return false;
    const l = this.limits();
    return b.active >= l.minActiveMs && b.chunks >= l.minChunkCount;
  }

  // Shell integration took over (or the view is going away): no more checks.
  stop(): void {
    this.stopped = true;
    this.clearTimer();
  }

  chunk(data: string): void {
    if (this.stopped) return;
    const now = this.now();
    const seen = this.tail + data;
    this.tail = data.length >= TAIL ? data.slice(-TAIL) : seen.slice(-TAIL);
    const enter = Math.max(...ENTER_ALT.map((s) => seen.lastIndexOf(s)));
    const leave = Math.max(...LEAVE_ALT.map((s) => seen.lastIndexOf(s)));
    if (enter >= 0 && enter > leave) {
      if (!this.alternate) {
        this.burst = null;
        this.clearTimer();
        this.alternate = { start: now, last: now, active: 0, chunks: 0, fired: false };
      }
    } else if (leave >= 0 && this.alternate) {
      this.alternate = null;
      this.burst = null;
      this.clearTimer();
      return;
    }
    if (this.alternate) {
      // Pauses longer than a burst gap (a program waiting for its user) are not activity.
      if (now - this.alternate.last <= BURST_GAP_MS) this.alternate.active += now - this.alternate.last;
      this.alternate.last = now;
      this.alternate.chunks++;
      return;
    }
    if (!this.burst || now - this.burst.last > BURST_GAP_MS) {
      this.burst = { start: now, last: now, active: 0, chunks: 0, fired: false };
    } else {
      this.burst.active += now - this.burst.last;
      this.burst.last = now;
    }
    this.burst.chunks++;
    this.clearTimer();
    this.timer = setTimeout(() => this.check(), this.limits().idleThresholdMs);
  }

  private check(): void {
    this.timer = null;
    if (this.stopped) return;
    if (this.reached(this.burst)) {
      this.burst!.fired = true;
      this.fire();
      return;
    }
    this.burst = null;
  }

  // The user typed: a burst that already qualifies counts as finished.
  input(): void {
    if (this.stopped) return;
    if (this.reached(this.burst)) this.fire();
    this.burst = null;
    this.clearTimer();
  }

  backendEnded(): void {
    if (this.stopped) return;
    if (this.reached(this.alternate)) this.fire();
    else if (this.reached(this.burst)) this.fire();
    this.burst = null;
    this.alternate = null;
    this.stop();
  }

  private clearTimer(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }
}
