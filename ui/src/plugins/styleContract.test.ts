import { readFileSync } from "node:fs";
import path from "node:path";

import { afterEach, describe, expect, it } from "vitest";

import { makeHost } from "./hostHarness.testSupport";
import { STYLE_CONTRACT } from "./styleContract";

const fixtures = ["a", "b"].map((id) => ({ manifest: { id, name: id } }));
const breaches = (log: string[]) => log.filter((line) => line.startsWith("[plugins] 样式契约破坏："));

afterEach(() => document.querySelectorAll("style[data-test-design]").forEach((s) => s.remove()));

describe("the style contract", () => {
  it.each([
    ["none of the variables", [], [...STYLE_CONTRACT]],
    ["all but --fg-dim", STYLE_CONTRACT.filter((v) => v !== "--fg-dim"), ["--fg-dim"]],
    ["all of them", [...STYLE_CONTRACT], []],
  ])("with %s on the root reports what is missing once, and plugins load all the same", async (_name, defined, missing) => {
    const style = document.createElement("style");
    style.dataset.testDesign = "";
    style.textContent = `:root { ${defined.map((name) => `${name}: #123456;`).join(" ")} }`;
    document.head.appendChild(style);
    const h = makeHost(fixtures);
    await h.host.startup();
    await h.host.deactivate("a");
    await h.host.load({ id: "a", name: "a" });
    expect(h.host.isActive("a") && h.host.isActive("b")).toBe(true);
    const reported = breaches(h.log);
    expect(reported).toHaveLength(missing.length > 0 ? 1 : 0);
    if (missing.length > 0) expect(reported[0]).toBe(`[plugins] 样式契约破坏：根元素缺少设计系统变量 ${missing.join("、")}，插件样式与主题将无法取用`);
  });

  it("is kept by the interface's own style sheet", () => {
    const rootBlock = /:root\s*{([^}]*)}/.exec(readFileSync(path.join(__dirname, "../appearance/themes.css"), "utf8"))?.[1] ?? "";
    expect(STYLE_CONTRACT.filter((name) => !new RegExp(`(^|[;\\s])${name}\\s*:`).test(rootBlock))).toEqual([]);
  });
});
