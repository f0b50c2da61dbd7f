import { describe, expect, it } from "vitest";

import { headless } from "./headlessTerm.testSupport";
import { OutputAcker } from "./outputAck";
import { OutputPacer, PAUSE_AT, RESUME_AT, SLICE, sliceEnd } from "./outputPacer";

describe("output pacing", () => {
  it("never ends a slice inside a surrogate pair", () => {
    const text = "a".repeat(SLICE - 1) + "😀" + "b";
    expect(sliceEnd(text, 0)).toBe(SLICE - 1);
    expect(sliceEnd("a".repeat(SLICE + 5), 0)).toBe(SLICE);
  });

  it("holds back writing over the threshold until the emulator catches up", () => {
    const writes: Array<{ data: string; parsed: () => void }> = [];
    const pacer = new OutputPacer({ write: (data, parsed) => writes.push({ data, parsed }) });
    const after: string[] = [];
    pacer.push("x".repeat(SLICE * 6), () => after.push("before"), () => after.push("after"));
    const sliceWrites = () => writes.filter((w) => w.data.length > 0);
    expect(sliceWrites()).toHaveLength(PAUSE_AT / SLICE);
    expect(pacer.unparsed).toBe(PAUSE_AT);
    // Parsing one slice leaves 196,608 > 131,072: still waiting.
    sliceWrites()[0].parsed();
    expect(sliceWrites()).toHaveLength(PAUSE_AT / SLICE);
    sliceWrites()[1].parsed();
    expect(pacer.unparsed).toBeLessThanOrEqual(RESUME_AT + 2 * SLICE);
    expect(sliceWrites()).toHaveLength(6);
    for (const w of writes) w.parsed();
    expect(after).toEqual(["before", "after"]);
  });

  it("runs the hooks of chunks that follow a pending write from that write's callback", () => {
    const writes: Array<{ data: string; parsed: () => void }> = [];
    const pacer = new OutputPacer({ write: (data, parsed) => writes.push({ data, parsed }) });
    const seen: string[] = [];
    for (const n of [1, 2, 3]) pacer.push(`chunk ${n}`, () => seen.push(`start ${n}`), () => seen.push(`end ${n}`));
    // Only the first chunk's start needs an empty write of its own.
    expect(writes.map((w) => w.data)).toEqual(["", "chunk 1", "chunk 2", "chunk 3"]);
    writes[0].parsed();
    expect(seen).toEqual(["start 1"]);
    writes[1].parsed();
    expect(seen).toEqual(["start 1", "end 1", "start 2"]);
    writes[2].parsed();
    writes[3].parsed();
    expect(seen).toEqual(["start 1", "end 1", "start 2", "end 2", "start 3", "end 3"]);
    expect(pacer.unparsed).toBe(0);
    // Once everything is parsed, a hook goes through an empty write again.
    pacer.push("", undefined, () => seen.push("last"));
    expect(writes.at(-1)!.data).toBe("");
    writes.at(-1)!.parsed();
    expect(seen.at(-1)).toBe("last");
  });

  it("tells each chunk's end only after the emulator parsed it", async () => {
    const term = headless(20, 5);
    const seen: string[] = [];
    const pacer = new OutputPacer({ write: (data, parsed) => term.write(data, parsed) });
    term.parser.registerOscHandler(7, (d) => (seen.push(`osc ${d}`), true));
    pacer.push("\x1b]7;/one\x07", () => seen.push("start 1"), () => seen.push("end 1"));
    pacer.push("x".repeat(SLICE * 5) + "\x1b]7;/two\x07", () => seen.push("start 2"), () => seen.push("end 2"));
    await new Promise<void>((r) => pacer.push("", undefined, r));
    expect(seen).toEqual(["start 1", "osc /one", "end 1", "start 2", "osc /two", "end 2"]);
  });
});

describe("acknowledgements", () => {
  const flushMicrotasks = () => new Promise((r) => setTimeout(r, 0));

  it("sends the newest parsed number once per microtask without waiting for replies, never going back", async () => {
    const sent: number[] = [];
    const acker = new OutputAcker((seq) => {
      sent.push(seq);
      return new Promise<void>(() => {});
    });
    acker.parsed(1);
    acker.parsed(2);
    acker.parsed(3);
    acker.parsed(2);
    expect(sent).toEqual([]);
    await flushMicrotasks();
    expect(sent).toEqual([3]);
    // The earlier reply never came: the next one goes out anyway.
    acker.parsed(3);
    acker.parsed(4);
    await flushMicrotasks();
    expect(sent).toEqual([3, 4]);
  });

  it("sends nothing once disposed", async () => {
    const sent: number[] = [];
    const acker = new OutputAcker(async (seq) => void sent.push(seq));
    acker.parsed(1);
    acker.dispose();
    acker.parsed(2);
    await flushMicrotasks();
    expect(sent).toEqual([]);
  });
});
