import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { IdleDetector } from "./idleDetector";

const DEFAULTS = { idleThresholdMs: 3000, minActiveMs: 2000, minChunkCount: 5 };

function detector(thresholds = DEFAULTS) {
  const fire = vi.fn();
  const d = new IdleDetector(() => thresholds, fire, () => Date.now());
  // Chunks at the given offsets (ms from now), advancing the fake clock between them.
  const chunks = (offsets: number[], data = "out") => {
    let at = 0;
    for (const offset of offsets) {
      vi.advanceTimersByTime(offset - at);
      at = offset;
      d.chunk(data);
    }
  };
  return { d, fire, chunks };
}

describe("idle detector", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("fires once after a burst of 5 chunks over 2500 ms and 3 s of silence; typing then adds none", () => {
    const { d, fire, chunks } = detector();
    chunks([0, 625, 1250, 1875, 2500]);
    vi.advanceTimersByTime(2999);
    expect(fire).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(fire).toHaveBeenCalledTimes(1);
    d.input();
    vi.advanceTimersByTime(10_000);
    expect(fire).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["too few chunks", [0, 1000, 2000, 2500]],
    ["too short", [0, 100, 200, 300, 400]],
    ["gaps over 1500 ms split the burst", [0, 1600, 3200, 4800, 6400]],
  ])("stays quiet: %s", (_, offsets) => {
    const { fire, chunks } = detector();
    chunks(offsets);
    vi.advanceTimersByTime(10_000);
    expect(fire).not.toHaveBeenCalled();
  });

  it("fires at once when the user types after a qualifying burst", () => {
    const { d, fire, chunks } = detector();
    chunks([0, 625, 1250, 1875, 2500]);
    vi.advanceTimersByTime(100);
    d.input();
    expect(fire).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(10_000);
    expect(fire).toHaveBeenCalledTimes(1);
  });

  it("counts a full-screen program's session and fires it when the backend ends", () => {
    const { d, fire, chunks } = detector();
    // The switch sequence arrives split across two chunks.
    chunks([0, 10], "");
    d.chunk("abc\x1b[?10");
    d.chunk("49h");
    chunks([500, 1000, 1500, 2000, 2500], "frame");
    vi.advanceTimersByTime(10_000);
    expect(fire).not.toHaveBeenCalled();
    d.backendEnded();
    expect(fire).toHaveBeenCalledTimes(1);
  });

  it("does not count a full-screen program's long pauses as activity", () => {
    const { d, fire, chunks } = detector();
    d.chunk("\x1b[?1049h");
    chunks([1600, 3200, 4800, 6400, 8000], "frame");
    d.backendEnded();
    expect(fire).not.toHaveBeenCalled();
  });

  it("forgets the session when the program leaves the alternate screen", () => {
    const { d, fire, chunks } = detector();
    d.chunk("\x1b[?47h");
    chunks([500, 1000, 1500, 2000, 2500], "frame");
    d.chunk("\x1b[?47l");
    d.backendEnded();
    expect(fire).not.toHaveBeenCalled();
  });

  it("holds the thresholds to their minimums", () => {
    const { fire, chunks } = detector({ idleThresholdMs: 0, minActiveMs: -5, minChunkCount: 0 });
    chunks([0]);
    vi.advanceTimersByTime(249);
    expect(fire).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(fire).toHaveBeenCalledTimes(1);
  });
});
