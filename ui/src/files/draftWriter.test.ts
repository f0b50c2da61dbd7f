import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { DraftWriter, WRITE_DELAY_MS } from "./draftWriter";

describe("the built-in editor's writes", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("writes the last text once, 400 ms after the last keystroke", async () => {
    const written: string[] = [];
    const writer = new DraftWriter(async (text) => void written.push(text), () => {});
    writer.typed("a");
    await vi.advanceTimersByTimeAsync(WRITE_DELAY_MS - 1);
    writer.typed("ab");
    await vi.advanceTimersByTimeAsync(WRITE_DELAY_MS - 1);
    expect(written).toEqual([]);
    expect(writer.pending).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(written).toEqual(["ab"]);
    expect(writer.pending).toBe(false);
  });

  it("queues writes one after another and a flush waits for all of them, past a failed one", async () => {
    const order: string[] = [];
    let release!: () => void;
    const slow = new Promise<void>((r) => (release = r));
    const failures: unknown[] = [];
    const writer = new DraftWriter(async (text) => {
      order.push(`start ${text}`);
      if (text === "one") await slow;
      if (text === "two") throw new Error("disk full");
      order.push(`end ${text}`);
    }, (e) => failures.push(e));
    writer.typed("one");
    void writer.flush();
    writer.typed("two");
    void writer.flush();
    writer.typed("three");
    const all = writer.flush();
    await Promise.resolve();
    expect(order).toEqual(["start one"]);
    release();
    await all;
    expect(order).toEqual(["start one", "end one", "start two", "start three", "end three"]);
    expect(failures).toHaveLength(1);
  });
});
