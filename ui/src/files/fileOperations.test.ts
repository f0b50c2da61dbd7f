import { describe, expect, it, vi } from "vitest";

import { BatchOperations, closingNotice, type PathResult } from "./fileOperations";
import { visibleRows } from "./format";
import { keptAfterCut } from "./viewActions";

const t = (key: string, values?: Record<string, unknown>) => `${key}${values ? JSON.stringify(values) : ""}`;
const result = (path: string, outcome: PathResult["outcome"], message: string | null = null): PathResult => ({ path, target: null, outcome, message });

describe("file operation results", () => {
  it.each([
    [[result("/a", "completed"), result("/b", "failed", "denied"), result("/c", "cancelled")], { kind: "error", title: 'files.op.failed{"count":1}', description: "denied" }],
    [[result("/a", "completed"), result("/b", "cancelled")], { kind: "info", title: "files.op.cancelled" }],
    [[result("/a", "completed"), result("/b", "skipped")], { kind: "info", title: 'files.op.withSkips{"count":2,"failed":0}' }],
    [[result("/a", "completed")], { kind: "success", title: "deleted a" }],
  ] as const)("closes %j as %j", (results, notice) => {
    expect(closingNotice(results, "deleted a", t)).toEqual(notice);
  });

  it("keeps only the entries of a cut that did not complete", () => {
    const clipboard = { side: "local", cut: true, entries: [{ path: "/a" }, { path: "/b" }, { path: "/c" }] };
    expect(keptAfterCut(clipboard, [result("/a", "completed"), result("/b", "failed", "x"), result("/c", "completed")])?.entries).toEqual([{ path: "/b" }]);
    expect(keptAfterCut(clipboard, ["/a", "/b", "/c"].map((p) => result(p, "completed")))).toBeNull();
  });

  it("counts every path as failed when the call fails and runs batches one after another", async () => {
    let running = 0;
    let most = 0;
    const invoke = vi.fn(async (name: string) => {
      if (name !== "file_operation") return null;
      most = Math.max(most, ++running);
      await new Promise((r) => setTimeout(r, 5));
      running--;
      throw new Error("session gone");
    });
    const notices = { show: vi.fn(() => 1), update: vi.fn(), dismiss: vi.fn() };
    const batches = new BatchOperations({ invoke: invoke as never, listen: async () => () => {}, describe: (e) => (e as Error).message, t, notices });
    const [first] = await Promise.all([
      batches.run({ sessionId: "s", action: "delete", paths: ["/a", "/b"] }, "deleting", () => null),
      batches.run({ sessionId: "s", action: "delete", paths: ["/c"] }, "deleting", () => null),
    ]);
    expect(first).toEqual([result("/a", "failed", "session gone"), result("/b", "failed", "session gone")]);
    expect(most).toBe(1);
    expect(notices.update).toHaveBeenLastCalledWith(1, expect.objectContaining({ kind: "error", title: 'files.op.failed{"count":1}' }));
  });
});

it("draws every row up to 200 and past that the rows in view with 8 above and 18 below", () => {
  expect(visibleRows(200, 3200, 320)).toEqual({ start: 0, end: 200 });
  expect(visibleRows(1000, 3200, 320)).toEqual({ start: 92, end: 128 });
  expect(visibleRows(1000, 0, 320)).toEqual({ start: 0, end: 28 });
  expect(visibleRows(1000, 31_840, 320)).toEqual({ start: 987, end: 1000 });
});
