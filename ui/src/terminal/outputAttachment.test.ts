import { describe, expect, it, vi } from "vitest";

import type { AttachReply, BackendOps, OutputChunk } from "./backendOps";
import { OutputAttachment } from "./outputAttachment";

const chunk = (seq: number): OutputChunk => ({ seq, data: `<${seq}>`, timestamp: 1 });
const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => chunk(from + i));
const reply = (chunks: OutputChunk[], extra: Partial<AttachReply> = {}): AttachReply => ({
  truncated: false,
  running: true,
  chunks,
  firstSeq: chunks[0]?.seq,
  ...extra,
});
const settle = () => new Promise((r) => setTimeout(r, 0));

// A fake backend: the test decides what each attach answers and when events arrive.
// `gates` hold the listen and subscribe replies back until the test opens them.
function harness(
  attachReplies: Array<(afterSeq: number | null) => Promise<AttachReply> | AttachReply>,
  gates: { listen?: Promise<void>; subscribe?: Promise<void> } = {},
) {
  const listeners = new Map<string, (p: unknown) => void>();
  const written: string[] = [];
  const notices: number[] = [];
  const exits: Array<number | null> = [];
  const acks: number[] = [];
  const attachCalls: Array<number | null> = [];
  const order: string[] = [];
  const ops = {
    kind: "local",
    outputEvent: (id: string) => `pty://${id}/chunk`,
    exitEvent: (id: string) => `pty://${id}/exit`,
    attach: vi.fn(async (_id: string, afterSeq: number | null) => {
      attachCalls.push(afterSeq);
      order.push("attach");
      const next = attachReplies.shift();
      return next ? next(afterSeq) : reply([], { running: true });
    }),
  } as unknown as BackendOps;
  const attachment = new OutputAttachment({
    ops,
    backendId: "p1",
    consumerId: "c1",
    listen: async (name, cb) => {
      order.push(`listen ${name}`);
      await gates.listen;
      listeners.set(name, cb);
      return () => listeners.delete(name);
    },
    subscribe: async () => {
      order.push("subscribe");
      await gates.subscribe;
    },
    ack: async (seq) => acks.push(seq),
    detach: async () => order.push("detach"),
    write: (data) => written.push(data),
    truncated: (firstSeq) => notices.push(firstSeq),
    exited: (code) => exits.push(code),
  });
  const emit = (payload: unknown) => listeners.get("pty://p1/chunk")?.(payload);
  const exit = (code: number) => listeners.get("pty://p1/exit")?.(code);
  const seqs = () => written.map((w) => Number(w.slice(1, -1)));
  return { attachment, emit, exit, written, seqs, notices, exits, acks, attachCalls, order, listeners };
}

describe("OutputAttachment", () => {
  it("listens before subscribing and writes events that arrive during the attach once, in order", async () => {
    let answer!: (r: AttachReply) => void;
    const h = harness([() => new Promise((resolve) => (answer = resolve))]);
    const started = h.attachment.start();
    await settle();
    expect(h.order).toEqual(["listen pty://p1/chunk", "listen pty://p1/exit", "subscribe", "attach"]);
    // Between subscribe and the attach reply: one batch overlapping the backlog, one after it,
    // a single chunk out of order.
    h.emit([chunk(3), chunk(4)]);
    h.emit(chunk(6));
    h.emit([chunk(5)]);
    answer(reply(range(1, 4)));
    await started;
    expect(h.seqs()).toEqual([1, 2, 3, 4, 5, 6]);
    expect(h.attachCalls).toEqual([null]);
    await settle();
    expect(h.acks.at(-1)).toBe(6);
    h.emit([chunk(6), chunk(7)]);
    expect(h.seqs()).toEqual([1, 2, 3, 4, 5, 6, 7]);
  });

  it("subscribes and attaches only once both listeners are in place, without waiting for the subscription", async () => {
    let openListens!: () => void;
    let openSubscribe!: () => void;
    const listen = new Promise<void>((resolve) => (openListens = resolve));
    const subscribe = new Promise<void>((resolve) => (openSubscribe = resolve));
    const h = harness([() => reply(range(1, 2))], { listen, subscribe });
    let done = false;
    const started = h.attachment.start().then(() => (done = true));
    await settle();
    expect(h.order).toEqual(["listen pty://p1/chunk", "listen pty://p1/exit"]);
    openListens();
    await settle();
    expect(h.order.slice(2)).toEqual(["subscribe", "attach"]);
    expect(h.seqs()).toEqual([1, 2]);
    expect(done).toBe(false);
    openSubscribe();
    await started;
  });

  it("acknowledges at most once per microtask", async () => {
    const h = harness([() => reply([])]);
    await h.attachment.start();
    h.emit(range(1, 3));
    h.emit(range(4, 5));
    await settle();
    expect(h.acks).toEqual([5]);
  });

  it("fills a gap by attaching again after the last written number", async () => {
    const h = harness([() => reply(range(1, 2)), (after) => reply(range((after ?? 0) + 1, 6))]);
    await h.attachment.start();
    h.emit([chunk(5), chunk(6)]); // 3 and 4 were missed
    await settle();
    await settle();
    expect(h.attachCalls).toEqual([null, 2]);
    expect(h.seqs()).toEqual([1, 2, 3, 4, 5, 6]);
  });

  it("shows where a truncated backlog starts and goes on from there", async () => {
    const h = harness([() => reply(range(40, 42), { truncated: true, firstSeq: 40 })]);
    await h.attachment.start();
    expect(h.notices).toEqual([40]);
    expect(h.seqs()).toEqual([40, 41, 42]);
    h.emit(chunk(43));
    expect(h.seqs()).toEqual([40, 41, 42, 43]);
  });

  it("writes no notice when the backlog starts right after what was written", async () => {
    const h = harness([() => reply(range(1, 2)), () => reply(range(3, 4), { truncated: true, firstSeq: 3 })]);
    await h.attachment.start();
    h.emit(chunk(4));
    await settle();
    await settle();
    expect(h.notices).toEqual([]);
    expect(h.seqs()).toEqual([1, 2, 3, 4]);
  });

  it("fetches what is left before reporting the exit", async () => {
    const h = harness([() => reply(range(1, 1)), () => reply(range(2, 3), { running: false, exitCode: 3 })]);
    await h.attachment.start();
    h.exit(3);
    await settle();
    await settle();
    expect(h.seqs()).toEqual([1, 2, 3]);
    expect(h.exits).toEqual([3]);
  });

  it("reports the exit of a backend that ended before the view attached, once", async () => {
    const h = harness([() => reply(range(1, 2), { running: false, exitCode: 0 }), () => reply([], { running: false, exitCode: 0 })]);
    await h.attachment.start();
    h.exit(0);
    await settle();
    await settle();
    expect(h.exits).toEqual([0]);
    expect(h.seqs()).toEqual([1, 2]);
  });

  it("stops listening and detaches when disposed", async () => {
    const h = harness([() => reply([])]);
    await h.attachment.start();
    h.attachment.dispose();
    h.attachment.dispose();
    expect(h.listeners.size).toBe(0);
    expect(h.order.filter((o) => o === "detach")).toHaveLength(1);
  });
});
