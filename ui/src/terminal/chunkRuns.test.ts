import { describe, expect, it } from "vitest";

import { ChunkRuns, type RunChunk } from "./chunkRuns";
import { SLICE } from "./outputPacer";

describe("chunk runs", () => {
  it("joins consecutive chunks of one timestamp up to a slice, and hands the rest on by the end of the task", async () => {
    const runs: number[][] = [];
    const gather = new ChunkRuns((run) => runs.push(run.map((c) => c.seq!)));
    const chunks: RunChunk[] = [
      { seq: 1, data: "a", timestamp: 5 },
      { seq: 2, data: "b", timestamp: 5 },
      { seq: 3, data: "c", timestamp: 6 },
      { seq: 4, data: "d" },
      { seq: 5, data: "e" },
      { seq: 6, data: "x".repeat(SLICE - 1), timestamp: 7 },
      { seq: 7, data: "y", timestamp: 7 },
      { seq: 8, data: "z", timestamp: 7 },
      { seq: 9, data: "w", timestamp: 7 },
    ];
    for (const c of chunks) gather.add(c);
    expect(runs).toEqual([[1, 2], [3], [4], [5], [6, 7]]);
    await Promise.resolve();
    expect(runs).toEqual([[1, 2], [3], [4], [5], [6, 7], [8, 9]]);
    gather.add({ seq: 10, data: "v", timestamp: 7 });
    gather.flush();
    expect(runs.at(-1)).toEqual([10]);
  });
});
