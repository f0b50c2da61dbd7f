import { describe, expect, it } from "vitest";

import { deletionCount, exclusionLines, initialSelection, isMassDeletion, parseComparison, summarize, syncRefusal, syncRequest, syncResults, toggleSelection, type Change, type Comparison } from "./compareModel";

const row = (path: string, action: Change["action"], size = 0, directory = false): Change => ({ path, action, size, directory });

// One row of every action the core classifies with, as a comparison reply would carry it.
const PLAN: Comparison = parseComparison({
  planId: "plan-1",
  changes: [
    { path: "a.txt", action: "new", size: 100, directory: false },
    { path: "b.txt", action: "changed", size: 20, directory: false },
    { path: "c.txt", action: "unchanged", size: 7, directory: false },
    { path: "d", action: "mkdir", size: 0, directory: true },
    { path: "e.txt", action: "delete", size: 3000, directory: false },
    { path: "f", action: "skipped", size: 0, directory: false },
  ],
  skipped: [{ path: "g.sock", target: null, outcome: "skipped", message: "unsupported entry" }],
});

describe("the comparison's selection", () => {
  it("starts with the copies and folders, never deletions", () => {
    expect([...initialSelection(PLAN.changes)].sort()).toEqual(["a.txt", "b.txt", "d"]);
  });

  it("toggles selectable rows only", () => {
    let selected = initialSelection(PLAN.changes);
    for (const locked of ["c.txt", "f"]) selected = toggleSelection(selected, PLAN.changes.find((c) => c.path === locked)!);
    selected = toggleSelection(selected, row("x", "blocked"));
    expect([...selected].sort()).toEqual(["a.txt", "b.txt", "d"]);
    selected = toggleSelection(selected, PLAN.changes[4]);
    selected = toggleSelection(selected, PLAN.changes[0]);
    expect([...selected].sort()).toEqual(["b.txt", "d", "e.txt"]);
  });

  it("counts rows by action and the bytes of selected files that are copied", () => {
    const selected = new Set(["a.txt", "d", "e.txt"]);
    expect(summarize(PLAN.changes, selected)).toEqual({ new: 1, changed: 1, mkdir: 1, delete: 1, bytes: 100 });
  });
});

describe("applying a comparison", () => {
  it.each([
    ["a blocked row, whatever is selected", [row("a", "new", 1), row("b", "blocked")], ["a"], "blocked"],
    ["nothing selected", PLAN.changes, [], "nothingSelected"],
    ["only unselectable paths selected", PLAN.changes, ["c.txt", "f"], "nothingSelected"],
    ["a selected copy", PLAN.changes, ["b.txt"], null],
  ] as const)("with %s gives %s", (_label, changes, selected, refusal) => {
    expect(syncRefusal(changes, new Set(selected))).toBe(refusal);
  });

  it("allows deletions exactly when a selected row deletes", () => {
    expect(syncRequest("op", PLAN, new Set(["d", "a.txt"]))).toEqual({ opId: "op", planId: "plan-1", selected: ["a.txt", "d"], allowDeletes: false });
    expect(syncRequest("op", PLAN, new Set(["e.txt", "a.txt"]))).toEqual({ opId: "op", planId: "plan-1", selected: ["a.txt", "e.txt"], allowDeletes: true });
  });

  it("shows the sync's results, the comparison's skips and every row it left alone", () => {
    const request = syncRequest("op", PLAN, new Set(["a.txt"]));
    const applied = [{ path: "a.txt", target: "/srv/a.txt", outcome: "completed" as const, message: null }];
    expect(syncResults(applied, PLAN, request).map((r) => [r.path, r.outcome, r.message])).toEqual([
      ["a.txt", "completed", null],
      ["g.sock", "skipped", "unsupported entry"],
      ["b.txt", "skipped", "not selected"],
      ["c.txt", "skipped", "unchanged"],
      ["d", "skipped", "not selected"],
      ["e.txt", "skipped", "not selected"],
      ["f", "skipped", "not selected"],
    ]);
  });
});

it("keeps every non-blank exclusion line as typed", () => {
  expect(exclusionLines(".git\n\n  \r\n*.log\r\n node_modules")).toEqual([".git", "*.log", " node_modules"]);
});

describe("a mirror that deletes most of the target", () => {
  // The target holds b.txt, c.txt, e.txt, gone/x.txt and gone/y.txt; a.txt is the source's
  // only, d and gone are folders.
  const plan = parseComparison({
    planId: "p",
    changes: [
      ...PLAN.changes,
      { path: "gone", action: "delete", size: 0, directory: true },
      { path: "gone/x.txt", action: "delete", size: 1, directory: false },
      { path: "gone/y.txt", action: "delete", size: 1, directory: false },
    ],
    skipped: [],
  });
  it.each([
    [["e.txt"], { files: 1, known: 5 }, false],
    [["e.txt", "gone/x.txt"], { files: 2, known: 5 }, false],
    [["e.txt", "gone", "gone/x.txt", "gone/y.txt"], { files: 3, known: 5 }, true],
    [["a.txt", "gone"], { files: 0, known: 5 }, false],
  ])("selecting %j deletes %j (asked again: %s)", (selected, count, asked) => {
    expect(deletionCount(plan, new Set(selected))).toEqual(count);
    expect(isMassDeletion(count)).toBe(asked);
  });

  it("is asked about for two files of two, never for the only one", () => {
    expect(isMassDeletion({ files: 2, known: 2 })).toBe(true);
    expect(isMassDeletion({ files: 2, known: 4 })).toBe(false);
    expect(isMassDeletion({ files: 1, known: 1 })).toBe(false);
  });
});
