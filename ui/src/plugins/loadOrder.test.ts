import { describe, expect, it } from "vitest";

import { planLoad } from "./loadOrder";
import { grantSatisfies, readManifest, trustedFor, type PluginManifest } from "./manifest";

const m = (id: string, dependencies: string[] = [], optionalDependencies: string[] = []): PluginManifest => ({ id, name: id, dependencies, optionalDependencies });

describe("planLoad", () => {
  it("orders dependencies and present optional dependencies first, depth first in list order", () => {
    const plan = planLoad([m("c", ["b"]), m("a"), m("b", [], ["a", "absent"])]);
    expect(plan.order).toEqual(["a", "b", "c"]);
    expect(plan.skipped.size).toBe(0);
  });

  it.each([
    ["a missing dependency", [m("a", ["x"])], "a", "缺少前置依赖 x（未安装 / 未启用 / 未信任）"],
    ["a dependency that could not be ordered", [m("a", ["b"]), m("b", ["x"])], "a", "前置依赖 b 不可用"],
    ["a cycle", [m("a", ["b"]), m("b", ["c"]), m("c", ["a"])], "c", "依赖存在循环：a → b → c → a"],
    ["a plugin depending on itself", [m("a", ["a"])], "a", "依赖存在循环：a → a"],
  ])("skips %s with its reason", (_name, candidates, id, reason) => {
    const plan = planLoad(candidates);
    expect(plan.skipped.get(id)).toBe(reason);
    expect(plan.order).not.toContain(id);
  });

  it("skips everything on a cycle but keeps unrelated plugins", () => {
    const plan = planLoad([m("a", ["b"]), m("b", ["a"]), m("free")]);
    expect(plan.order).toEqual(["free"]);
    expect([...plan.skipped.keys()].sort()).toEqual(["a", "b"]);
  });

  it("tolerates a cycle through an optional dependency", () => {
    expect(planLoad([m("a", [], ["b"]), m("b", ["a"])]).order).toEqual(["a", "b"]);
  });
});

describe("trust", () => {
  it("needs an id and a name", () => {
    expect(readManifest({ id: "a" })).toBeNull();
    expect(readManifest({ id: 1, name: "x" })).toBeNull();
    expect(readManifest({ id: "a", name: "A", capabilities: ["process", 3] })?.capabilities).toEqual(["process"]);
  });

  it.each([
    [["process"], "process", true],
    [["sidecar"], "process", true],
    [["process"], "sidecar", false],
    [["sidecar"], "sidecar", true],
    [[], "process", false],
  ] as const)("grant %j satisfies %s: %s", (grant, cap, ok) => {
    expect(grantSatisfies(grant, cap)).toBe(ok);
  });

  it("counts a plugin trusted by its entry, and a native one only with a process grant", () => {
    const plain = { id: "p", name: "P" };
    const native = { id: "n", name: "N", capabilities: ["sidecar"] };
    expect(trustedFor(plain, {})).toBe(false);
    expect(trustedFor(plain, { p: [] })).toBe(true);
    expect(trustedFor(native, { n: [] })).toBe(false);
    expect(trustedFor(native, { n: ["process"] })).toBe(true);
    expect(trustedFor({ id: "constructor", name: "C" }, {})).toBe(false);
  });
});
