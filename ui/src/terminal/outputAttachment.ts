import type { AttachReply, BackendOps, OutputChunk } from "./backendOps";
import { chunksOf } from "./backendOps";

type Unlisten = () => void;

export interface AttachmentDeps {
  ops: BackendOps;
  backendId: string;
  consumerId: string;
  listen(name: string, callback: (payload: unknown) => void): Promise<Unlisten>;
  subscribe(): Promise<unknown>;
  ack(seq: number): Promise<unknown>;
  detach(): Promise<unknown>;
  // The chunk's text and its timestamp (milliseconds since the epoch, when the core gave one).
  write(data: string, timestamp?: number, seq?: number): void;
  // The backlog lost older output: the view shows where it starts now.
  truncated(firstSeq: number): void;
  exited(code: number | null): void;
  // The backend's environment token, from the first attach reply (before its output).
  environmentToken?(token: string | null): void;
}

// Joins a backend's backlog with its live events: every sequence number is written once and
// in order, events that arrive while an attach is in flight wait for it, and a gap in the
// numbers is filled by attaching again after the last written one.
export class OutputAttachment {
  private last = 0;
  private attaching = true;
  private buffered: OutputChunk[] = [];
  private unlisten: Unlisten[] = [];
  private ackScheduled = false;
  private exitCode: number | null | undefined = undefined;
  private finished = false;
  private disposed = false;
  private work: Promise<void> = Promise.resolve();

  constructor(private readonly deps: AttachmentDeps) {}

  get lastSeq(): number {
    return this.last;
  }

  // Both listeners are in place before the subscription and the attach go out, so no event
  // after the attach's backlog is missed. The subscription only paces the backend, so the
  // attach is sent right behind it instead of waiting for its reply: a round trip less
  // before the first output.
  async start(): Promise<void> {
    const { ops, backendId } = this.deps;
    const listened = await Promise.allSettled([
      this.deps.listen(ops.outputEvent(backendId), (p) => this.accept(chunksOf(p))),
      this.deps.listen(ops.exitEvent(backendId), (p) => this.onExit(typeof p === "number" ? p : null)),
    ]);
    for (const result of listened) if (result.status === "fulfilled") this.unlisten.push(result.value);
    if (this.disposed) return this.removeListeners();
    throwFirstRejection(listened);
    // A failed subscription is reported once the attach is done, not before it.
    throwFirstRejection(await Promise.allSettled([this.deps.subscribe(), this.serial(() => this.attach(null))]));
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.removeListeners();
    this.deps.detach().catch(() => {});
  }

  private removeListeners(): void {
    for (const u of this.unlisten) u();
    this.unlisten = [];
  }

  // Attaches and exit fetches run one after another.
  private serial(task: () => Promise<void>): Promise<void> {
    this.work = this.work.then(task, task);
    return this.work;
  }

  private accept(chunks: OutputChunk[]): void {
    if (this.disposed) return;
    if (this.attaching) {
      this.buffered.push(...chunks);
      return;
    }
    for (const chunk of [...chunks].sort((a, b) => a.seq - b.seq)) {
      if (this.attaching) {
        this.buffered.push(chunk);
        continue;
      }
      if (chunk.seq <= this.last) continue;
      if (chunk.seq === this.last + 1) {
        this.emit(chunk);
        continue;
      }
      this.attaching = true;
      this.buffered.push(chunk);
      void this.serial(() => this.attach(this.last));
    }
  }

  private async attach(afterSeq: number | null): Promise<void> {
    if (this.disposed) return;
    this.attaching = true;
    let reply: AttachReply;
    try {
      reply = await this.deps.ops.attach(this.deps.backendId, afterSeq);
    } catch (error) {
      console.error("terminal attach:", error);
      this.attaching = false;
      this.drain();
      return;
    }
    this.deps.environmentToken?.(typeof reply.environmentToken === "string" ? reply.environmentToken : null);
    this.applyBacklog(reply);
    this.attaching = false;
    this.drain();
    if (!reply.running && this.exitCode === undefined) this.onExit(reply.exitCode ?? null);
  }

  private applyBacklog(reply: AttachReply): void {
    if (reply.truncated && typeof reply.firstSeq === "number" && reply.firstSeq > this.last + 1) {
      this.last = reply.firstSeq - 1;
      this.deps.truncated(reply.firstSeq);
    }
    for (const chunk of [...(reply.chunks ?? [])].sort((a, b) => a.seq - b.seq)) {
      if (chunk.seq > this.last) this.emit(chunk);
    }
  }

  private drain(): void {
    const waiting = this.buffered;
    this.buffered = [];
    if (waiting.length) this.accept(waiting);
  }

  private emit(chunk: OutputChunk): void {
    this.last = chunk.seq;
    this.deps.write(chunk.data, chunk.timestamp, chunk.seq);
    if (this.ackScheduled) return;
    this.ackScheduled = true;
    queueMicrotask(() => {
      this.ackScheduled = false;
      if (this.disposed) return;
      this.deps.ack(this.last).catch((error) => console.error("terminal output acknowledgement:", error));
    });
  }

  // The exit comes after the last chunk event, but chunks may still wait behind an attach:
  // fetch what is left before telling the view.
  private onExit(code: number | null): void {
    if (this.exitCode !== undefined || this.disposed) return;
    this.exitCode = code;
    void this.serial(async () => {
      try {
        const rest = await this.deps.ops.attach(this.deps.backendId, this.last);
        this.applyBacklog(rest);
        if (code === null && typeof rest.exitCode === "number") this.exitCode = rest.exitCode;
      } catch {
        // Already gone: what was written stays.
      }
      if (this.finished || this.disposed) return;
      this.finished = true;
      this.deps.exited(this.exitCode ?? null);
    });
  }
}

function throwFirstRejection(results: PromiseSettledResult<unknown>[]): void {
  const failed = results.find((result): result is PromiseRejectedResult => result.status === "rejected");
  if (failed) throw failed.reason;
}
