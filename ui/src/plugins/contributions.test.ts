import { describe, expect, it } from "vitest";

import { addContribution, comboMatches, safeThemeVars, themeRule, useContributionStore } from "./contributions";
import { makeHost } from "./hostHarness.testSupport";

describe("registries", () => {
  it("prefixes item ids with the plugin id and refuses a second item of the same id", async () => {
    const h = makeHost([{ manifest: { id: "p", name: "P" } }]);
    await h.host.startup();
    const ui = h.contexts.get("p")!.ui;
    const dispose = ui.registerView({ id: "stats", title: "Stats", mount: () => {} });
    ui.registerCommand({ id: "p.run", title: "Run", run: () => {} });
    expect(useContributionStore.getState().views.map((v) => [v.id, v.pluginId])).toEqual([["p.stats", "p"]]);
    expect(useContributionStore.getState().commands[0].id).toBe("p.run");
    expect(() => ui.registerView({ id: "stats", title: "Again", mount: () => {} })).toThrow("贡献点 id 冲突（views），拒绝注册: p.stats");
    dispose();
    expect(useContributionStore.getState().views).toEqual([]);
  });

  it("refuses items of unregistered plugins and unprefixed items of external ones", async () => {
    const h = makeHost([{ manifest: { id: "p", name: "P" } }]);
    await h.host.startup();
    expect(() => h.host.contribute("ghost", "commands", { id: "ghost.x", pluginId: "ghost", title: "", run: () => {} })).toThrow("未登记的插件尝试注册贡献点: ghost");
    expect(() => h.host.contribute("p", "commands", { id: "x", pluginId: "p", title: "", run: () => {} })).toThrow('外部插件贡献点 id 必须以 "p." 为前缀，拒绝注册: x');
    const builtin = { isRegistered: () => true, isBuiltin: () => true };
    expect(() => addContribution("trayItems", { id: "plain", pluginId: "core", label: "", run: () => {} }, builtin)).not.toThrow();
  });
});

describe("themes", () => {
  it("keeps only declarations that cannot escape their rule", () => {
    expect(
      safeThemeVars({
        " --bg ": " #000 ",
        color: "red",
        "--a;b": "1",
        "--brace{": "1",
        "--v1": "x { y",
        "--v2": "a</STYLE>",
        "--n": 3 as unknown as string,
        "--ok": "rgb(1 2 3)",
      }),
    ).toEqual([
      ["--bg", "#000"],
      ["--ok", "rgb(1 2 3)"],
    ]);
  });

  it("writes one rule for the theme's data-theme attribute", () => {
    expect(themeRule("p.night", { "--bg": "#000", "--fg": "#fff" })).toBe(':root[data-theme="p.night"] { --bg: #000; --fg: #fff; }');
  });
});

describe("shortcut combos", () => {
  const key = (k: string, m: Partial<Record<"metaKey" | "ctrlKey" | "shiftKey" | "altKey", boolean>> = {}) => ({ key: k, metaKey: false, ctrlKey: false, shiftKey: false, altKey: false, ...m });
  it.each([
    ["mod+k", key("k", { ctrlKey: true }), true],
    ["Cmd+K", key("k", { metaKey: true }), true],
    ["ctrl+k", key("K", { ctrlKey: true }), true],
    ["mod+k", key("k"), false],
    ["k", key("k", { ctrlKey: true }), false],
    ["mod+shift+p", key("p", { ctrlKey: true }), false],
    ["mod+p", key("p", { ctrlKey: true, shiftKey: true }), false],
    ["alt+x", key("x", { altKey: true }), true],
  ])("%s against %j: %s", (combo, event, matches) => {
    expect(comboMatches(combo, event)).toBe(matches);
  });
});
