import { describe, expect, it } from "vitest";

import { nextSort, parseEntries, shownEntries, type FileEntry, type PaneSort } from "./entries";

const entry = (name: string, kind: FileEntry["kind"], size?: number, modified?: number): FileEntry => ({ name, path: `/d/${name}`, kind, size, modified });
const rows = [entry("file10.txt", "file", 5, 30), entry("zeta", "dir"), entry("file9.txt", "file", 50, 10), entry("alpha", "dir"), entry(".hidden", "file", 1), entry("nosize", "file")];
const names = (sort: PaneSort, filter = "", hidden = false) => shownEntries(rows, filter, hidden, sort).map((e) => e.name);

describe("pane order and filter", () => {
  it("keeps folders first and orders digit runs by value", () => {
    expect(names({ key: "name", direction: "asc" })).toEqual(["alpha", "zeta", "file9.txt", "file10.txt", "nosize"]);
    expect(names({ key: "name", direction: "desc" })).toEqual(["zeta", "alpha", "nosize", "file10.txt", "file9.txt"]);
  });

  it("compares sizes and times as numbers with a missing value as 0", () => {
    expect(names({ key: "size", direction: "desc" }).slice(2)).toEqual(["file9.txt", "file10.txt", "nosize"]);
    expect(names({ key: "modified", direction: "asc" }).slice(2)).toEqual(["nosize", "file9.txt", "file10.txt"]);
  });

  it("filters on the trimmed lower-cased text and shows dot names only when asked", () => {
    expect(names({ key: "name", direction: "asc" }, "  FILE1 ")).toEqual(["file10.txt"]);
    expect(names({ key: "name", direction: "asc" }, "hid")).toEqual([]);
    expect(names({ key: "name", direction: "asc" }, "hid", true)).toEqual([".hidden"]);
  });

  it.each([
    [{ key: "name", direction: "asc" }, "size", { key: "size", direction: "desc" }],
    [{ key: "size", direction: "desc" }, "size", { key: "size", direction: "asc" }],
    [{ key: "size", direction: "asc" }, "modified", { key: "modified", direction: "desc" }],
    [{ key: "modified", direction: "desc" }, "owner", { key: "owner", direction: "asc" }],
    [{ key: "name", direction: "asc" }, "name", { key: "name", direction: "desc" }],
  ] as const)("header click on %o with %s gives %o", (current, key, expected) => {
    expect(nextSort(current, key)).toEqual(expected);
  });

  it("reads listing rows and drops those without a name or path", () => {
    expect(parseEntries([{ name: "a", path: "/a", kind: "dir", size: 0 }, { name: "b" }, null, { name: "c", path: "/c", kind: "weird", modified: 7 }])).toEqual([
      { name: "a", path: "/a", kind: "dir", size: 0 },
      { name: "c", path: "/c", kind: "file", modified: 7 },
    ]);
    expect(parseEntries({ not: "a list" })).toEqual([]);
  });
});
