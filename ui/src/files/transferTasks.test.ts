import { describe, expect, it } from "vitest";

import { filterTasks, groupTasks, rowState, sortTasks, transferState, type TransferRecord } from "./transferTasks";

const tr = (id: string, patch: Partial<TransferRecord>): TransferRecord => ({ id, transferred: 0, total: 0, ...patch });

describe("transfer and task states", () => {
  it.each([
    [{ waitingForConnection: true, error: "x" }, "running"],
    [{ waitingForConnection: true, paused: true }, "paused"],
    [{ error: "boom", done: true }, "error"],
    [{ done: true }, "done"],
    [{ done: true, paused: true }, "paused"],
    [{}, "running"],
  ] as const)("%o is %s", (patch, state) => expect(transferState(tr("t", patch))).toBe(state));

  // A skipped file ends done at its full size, like a copied one.
  it.each([
    [{ kind: "file", done: true, transferred: 9, total: 9, skippedPaths: 1 }, "skipped"],
    [{ done: true, transferred: 9, total: 9, skippedPaths: 1 }, "skipped"],
    [{ kind: "file", done: true, transferred: 9, total: 9, skippedPaths: 0 }, "done"],
    [{ kind: "file", done: true, error: "denied", skippedPaths: 1 }, "error"],
    [{ kind: "dir", done: true, skippedPaths: 2 }, "done"],
  ] as const)("the row of %o says %s", (patch, state) => expect(rowState(tr("t", patch))).toBe(state));

  it("groups by task, takes totals from a folder aggregate and otherwise sums the parts", () => {
    const tasks = groupTasks([
      tr("a", { taskId: "T1", fileName: "one", transferred: 5, total: 10, done: true }),
      tr("b", { taskId: "T1", fileName: "two", transferred: 1, total: 4, paused: true }),
      tr("d", { taskId: "T2", kind: "dir", fileName: "folder", transferred: 7, total: 100 }),
      tr("e", { taskId: "T2", fileName: "inner", transferred: 99, total: 99, error: "denied" }),
      tr("f", { fileName: "alone", done: true }),
    ]);
    expect(tasks.map((t) => [t.id, t.state, t.transferred, t.total, t.label])).toEqual([
      ["T1", "paused", 6, 14, "one +1"],
      ["T2", "error", 7, 100, "folder"],
      ["f", "done", 0, 0, "alone"],
    ]);
  });

  it("filters by state and by every word of the search", () => {
    const tasks = groupTasks([tr("a", { fileName: "photo.jpg", hostName: "web box", done: true }), tr("b", { fileName: "notes.txt", hostName: "db" })]);
    expect(filterTasks(tasks, "done", "").map((t) => t.id)).toEqual(["a"]);
    expect(filterTasks(tasks, "all", "WEB photo").map((t) => t.id)).toEqual(["a"]);
    expect(filterTasks(tasks, "all", "web notes")).toEqual([]);
  });
});

describe("dock order", () => {
  const tasks = groupTasks([tr("c", { fileName: "file10.bin", total: 5 }), tr("b", { fileName: "file9.bin", total: 50 }), tr("a", { fileName: "Alpha.txt", total: 1 })]);
  it.each([
    ["time", ["c", "b", "a"]],
    ["name", ["a", "b", "c"]],
    ["size", ["b", "c", "a"]],
  ] as const)("by %s", (key, ids) => expect(sortTasks(tasks, key).map((t) => t.id)).toEqual(ids));
});
