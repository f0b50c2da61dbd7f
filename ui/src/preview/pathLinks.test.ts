// @vitest-environment node
import { describe, expect, it } from "vitest";

import { PathLinkChecker, splitForLookup } from "./pathLinks";

describe("path link existence", () => {
  it.each([
    ["/etc/hosts", { folder: "/etc", name: "hosts" }],
    ["/srv/data///", { folder: "/srv", name: "data" }],
    ["/top", { folder: "/", name: "top" }],
    ["C:\\Users\\me\\a.txt", { folder: "C:/Users/me", name: "a.txt" }],
    ["/", null],
  ])("%s looks up %j", (path, parts) => {
    expect(splitForLookup(path)).toEqual(parts);
  });

  it("lists a folder once per pane within 10 s, and a failed listing makes no link", async () => {
    let clock = 0;
    const checker = new PathLinkChecker(() => clock);
    const asked: string[] = [];
    const list = async (folder: string) => {
      asked.push(folder);
      if (folder === "/locked") throw new Error("denied");
      return [{ name: "a.txt" }, { name: "sub" }];
    };
    expect(await checker.exists("p1", "/w/a.txt", list)).toBe(true);
    expect(await checker.exists("p1", "/w/sub/", list)).toBe(true);
    expect(await checker.exists("p1", "/w/missing", list)).toBe(false);
    expect(await checker.exists("p2", "/w/a.txt", list)).toBe(true);
    expect(await checker.exists("p1", "/locked/a.txt", list)).toBe(false);
    expect(asked).toEqual(["/w", "/w", "/locked"]);
    clock = 10_001;
    await checker.exists("p1", "/w/a.txt", list);
    expect(asked).toHaveLength(4);
  });

  it("empties the whole cache past 200 folders", async () => {
    const checker = new PathLinkChecker(() => 0);
    let lists = 0;
    const list = async () => {
      lists++;
      return [{ name: "f" }];
    };
    for (let i = 0; i <= 200; i++) await checker.exists("p", `/d${i}/f`, list);
    expect(lists).toBe(201);
    await checker.exists("p", "/d1/f", list);
    expect(lists).toBe(202); // forgotten with the rest
  });
});
