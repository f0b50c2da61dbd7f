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
  it("sends one at a time, the newest parsed number next, never going back", async () => {
    const sent: number[] = [];
    const replies: Array<() => void> = [];
    const acker = new OutputAcker((seq) => {
      sent.push(seq);
      return new Promise<void>((r) => replies.push(r));
    });
    acker.parsed(1);
    acker.parsed(2);
    acker.parsed(3);
    acker.parsed(2);
    expect(sent).toEqual([1]);
    replies.shift()!();
    await new Promise((r) => setTimeout(r, 0));
    expect(sent).toEqual([1, 3]);
    acker.parsed(3);
    replies.shift()!();
    await new Promise((r) => setTimeout(r, 0));
    expect(sent).toEqual([1, 3]);
  });
});
