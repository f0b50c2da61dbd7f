// One end of the message port between the page and a plugin's realm (the worker its code runs
// in). Requests are answered once; notes are not. Functions never cross the port: each end
// keeps its own in a table and sends their numbers, and the other end calls them back through
// a request, so a plugin only ever holds the calls it was handed. A plugin view's element
// crosses the same way, as a surface number.

export interface RealmPort {
  postMessage(message: unknown): void;
  addEventListener(type: "message", listener: (event: MessageEvent) => void): void;
}

type Message =
  | { t: "req"; id: number; kind: string; body: unknown }
  | { t: "res"; id: number; ok: true; value: unknown }
  | { t: "res"; id: number; ok: false; error: WireError }
  | { t: "note"; kind: string; body: unknown };

// An Error crosses as its message; any other rejection (the core's error values) as itself.
type WireError = { message: string } | { value: unknown };

export interface PeerHandlers {
  request(kind: string, body: unknown): unknown;
  note(kind: string, body: unknown): void;
  // What the other end's surface number stands for here (the realm's stand-in element).
  surface?(id: number): unknown;
  // A function of this end that the other end called failed (its caller may not be waiting).
  failed?(error: unknown): void;
}

// The page's handle on a plugin view's element while it crosses to the realm.
export class SurfaceHandle {
  constructor(readonly id: number) {}
}

type AnyFunction = (...args: unknown[]) => unknown;

const MAX_DEPTH = 32;
const APPLY = "apply";
// Requests the other end has not answered yet: a realm that stopped reading (a plugin stuck in
// a loop) must not make the page queue events for it without end.
export const MAX_OPEN_REQUESTS = 4096;

const isPlain = (value: object) => {
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
};

export class RealmPeer {
  private nextRequest = 1;
  private readonly pending = new Map<number, { resolve(value: unknown): void; reject(error: unknown): void }>();
  private readonly ownFunctions = new Map<number, AnyFunction>();
  private readonly ownNumbers = new Map<AnyFunction, number>();
  private readonly remoteFunctions = new Map<number, AnyFunction>();
  private closedWith: string | null = null;

  constructor(
    private readonly port: RealmPort,
    private readonly handlers: PeerHandlers,
  ) {
    port.addEventListener("message", (event) => this.receive(event.data as Message));
  }

  request(kind: string, body: unknown): Promise<unknown> {
    if (this.closedWith !== null) return Promise.reject(new Error(this.closedWith));
    if (this.pending.size >= MAX_OPEN_REQUESTS) return Promise.reject(new Error("the other side is not answering"));
    const id = this.nextRequest++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      this.send({ t: "req", id, kind, body }, () => this.settle(id, false, { message: "message cannot be sent" }));
    });
  }

  note(kind: string, body: unknown): void {
    if (this.closedWith === null) this.send({ t: "note", kind, body: this.marshal(body) });
  }

  // No more traffic: every open request fails with `reason`.
  close(reason: string): void {
    if (this.closedWith !== null) return;
    this.closedWith = reason;
    for (const { reject } of this.pending.values()) reject(new Error(reason));
    this.pending.clear();
    this.ownFunctions.clear();
    this.ownNumbers.clear();
    this.remoteFunctions.clear();
  }

  // `value` with every function replaced by its number here.
  marshal(value: unknown, depth = 0): unknown {
    if (typeof value === "function") return { $fn: this.numberOf(value as AnyFunction) };
    if (value instanceof SurfaceHandle) return { $surface: value.id };
    if (value === null || typeof value !== "object") return value;
    if (depth > MAX_DEPTH) throw new Error("value nests too deeply to cross to the plugin");
    if (Array.isArray(value)) return value.map((item) => this.marshal(item, depth + 1));
    if (!isPlain(value)) return value;
    return Object.fromEntries(Object.entries(value).map(([key, item]) => [key, this.marshal(item, depth + 1)]));
  }

  // The other end's value with its function numbers turned into calls back to it.
  unmarshal(value: unknown, depth = 0): unknown {
    if (value === null || typeof value !== "object" || depth > MAX_DEPTH) return value;
    if (Array.isArray(value)) return value.map((item) => this.unmarshal(item, depth + 1));
    if (!isPlain(value)) return value;
    const record = value as Record<string, unknown>;
    const keys = Object.keys(record);
    if (keys.length === 1 && keys[0] === "$fn" && typeof record.$fn === "number") return this.remoteFunction(record.$fn);
    if (keys.length === 1 && keys[0] === "$surface" && typeof record.$surface === "number" && this.handlers.surface) {
      return this.handlers.surface(record.$surface);
    }
    return Object.fromEntries(keys.map((key) => [key, this.unmarshal(record[key], depth + 1)]));
  }

  private numberOf(fn: AnyFunction): number {
    let n = this.ownNumbers.get(fn);
    if (n === undefined) {
      n = this.ownNumbers.size + 1;
      this.ownNumbers.set(fn, n);
      this.ownFunctions.set(n, fn);
    }
    return n;
  }

  private remoteFunction(n: number): AnyFunction {
    let fn = this.remoteFunctions.get(n);
    if (!fn) {
      fn = (...args: unknown[]) => {
        const result = this.request(APPLY, { fn: n, args: args.map((a) => this.marshal(a)) }).then((v) => this.unmarshal(v));
        // A caller that does not wait (an event callback) leaves the failure to the side that
        // ran the function, which reports it.
        result.catch(() => {});
        return result;
      };
      this.remoteFunctions.set(n, fn);
    }
    return fn;
  }

  private send(message: Message, onFailure?: () => void): void {
    try {
      this.port.postMessage(message);
    } catch (error) {
      if (!onFailure) throw error;
      onFailure();
    }
  }

  private receive(message: Message): void {
    if (this.closedWith !== null || !message || typeof message !== "object") return;
    if (message.t === "res") {
      this.settle(message.id, message.ok, message.ok ? message.value : message.error);
    } else if (message.t === "req") {
      void this.answer(message.id, message.kind, message.body);
    } else if (message.t === "note") {
      this.handlers.note(message.kind, this.unmarshal(message.body));
    }
  }

  private settle(id: number, ok: boolean, payload: unknown): void {
    const waiter = this.pending.get(id);
    if (!waiter) return;
    this.pending.delete(id);
    if (ok) return waiter.resolve(payload);
    const error = (payload ?? {}) as Record<string, unknown>;
    waiter.reject("message" in error ? new Error(String(error.message)) : error.value);
  }

  private async answer(id: number, kind: string, body: unknown): Promise<void> {
    let reply: Message;
    try {
      const value = kind === APPLY ? await this.applyOwn(body) : await this.handlers.request(kind, body);
      reply = { t: "res", id, ok: true, value: this.marshal(value) };
    } catch (error) {
      if (kind === APPLY) this.handlers.failed?.(error);
      reply = { t: "res", id, ok: false, error: error instanceof Error ? { message: error.message } : { value: error } };
    }
    if (this.closedWith !== null) return;
    // A value the port cannot carry is answered as an error, never left unanswered.
    this.send(reply, () => this.send({ t: "res", id, ok: false, error: { message: "reply cannot cross to the other side" } }));
  }

  private applyOwn(body: unknown): unknown {
    const { fn, args } = (body ?? {}) as { fn?: unknown; args?: unknown };
    const own = typeof fn === "number" ? this.ownFunctions.get(fn) : undefined;
    if (!own) throw new Error("function is no longer available");
    return own(...(Array.isArray(args) ? args : []).map((a) => this.unmarshal(a)));
  }
}
