// Host-key prompts, one at a time in arrival order. A request already queued, showing or
// closed is ignored; the last 512 closed keys are remembered.
export interface HostKeyRequest {
  key: string;
  [field: string]: unknown;
}

const REMEMBERED = 512;

export class HostKeyQueue {
  private queue: HostKeyRequest[] = [];
  private current: HostKeyRequest | null = null;
  private closed: string[] = [];
  private closedSet = new Set<string>();

  constructor(
    private readonly show: (request: HostKeyRequest) => void,
    private readonly dismiss: (key: string) => void,
  ) {}

  get showing(): HostKeyRequest | null {
    return this.current;
  }

  offer(request: HostKeyRequest): void {
    const key = request.key;
    if (this.closedSet.has(key) || this.current?.key === key || this.queue.some((r) => r.key === key)) return;
    this.queue.push(request);
    this.next();
  }

  closedByCore(key: string): void {
    if (!this.closedSet.has(key)) {
      this.closed.push(key);
      this.closedSet.add(key);
      if (this.closed.length > REMEMBERED) this.closedSet.delete(this.closed.shift()!);
    }
    this.queue = this.queue.filter((r) => r.key !== key);
    if (this.current?.key === key) {
      this.current = null;
      this.dismiss(key);
      this.next();
    }
  }

  answered(key: string): void {
    if (this.current?.key !== key) return;
    this.current = null;
    this.next();
  }

  private next(): void {
    if (this.current || this.queue.length === 0) return;
    this.current = this.queue.shift()!;
    this.show(this.current);
  }
}

// The request key of a host-key event or open request.
export function hostKeyRequestOf(payload: unknown): HostKeyRequest | null {
  if (!payload || typeof payload !== "object") return null;
  const p = payload as Record<string, unknown>;
  const key = [p.progressKey, p.key, p.requestKey].find((v): v is string => typeof v === "string");
  return key ? { ...p, key } : null;
}
