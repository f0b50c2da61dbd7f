import { afterEach, describe, expect, it, vi } from "vitest";

import { getSettings, useSettingsStore } from "../stores/settingsStore";
import { useToastStore } from "../stores/toastStore";
import { useViewStore } from "../stores/viewStore";
import { useContributionStore } from "./contributions";
import { makeHost } from "./hostHarness.testSupport";
import { usePluginStateStore } from "./pluginState";

afterEach(() => document.head.querySelectorAll("style").forEach((s) => s.remove()));

const order: string[] = [];
const tracked = (id: string, deps: string[] = [], extra: Record<string, unknown> = {}) => ({
  manifest: { id, name: id.toUpperCase(), dependencies: deps, ...extra },
  plugin: { activate: () => void order.push(`+${id}`), deactivate: () => void order.push(`-${id}`) },
});

describe("start-up load", () => {
  it("loads enabled, trusted plugins dependencies first and keeps the reasons of the others", async () => {
    order.length = 0;
    const h = makeHost([tracked("app", ["base"]), tracked("base"), tracked("orphan", ["gone"]), tracked("untrusted"), tracked("off")], {
      enabled: ["app", "base", "orphan", "untrusted"],
      trusted: { app: [], base: [], orphan: [], off: [] },
    });
    await h.host.startup();
    expect(order).toEqual(["+base", "+app"]);
    expect(usePluginStateStore.getState().skipped).toEqual({ orphan: "缺少前置依赖 gone（未安装 / 未启用 / 未信任）" });
    expect(h.log).toContain("外部插件 orphan 跳过加载: 缺少前置依赖 gone（未安装 / 未启用 / 未信任）");
    // Only the candidates' bundles are loaded.
    expect(h.loaded).toEqual(["base", "app"]);
  });

  it("skips a plugin whose dependency failed in the same pass", async () => {
    const h = makeHost([{ manifest: { id: "base", name: "Base" }, plugin: { activate: () => Promise.reject(new Error("boom")) } }, tracked("app", ["base"])]);
    await h.host.startup();
    expect(usePluginStateStore.getState().skipped.app).toBe("前置依赖 base 加载失败");
    expect(usePluginStateStore.getState().status.base).toEqual({ status: "error", error: "boom" });
    expect(h.log).toContain("插件 base 激活失败: Error: boom");
  });

  it.each([
    ["a too old application", { minAppVersion: "2.0.0" }, {}, "外部插件 p 需要应用版本 ≥ 2.0.0（当前 1.0.0），跳过加载", null],
    ["a newer plugin interface", { apiVersion: 5 }, {}, null, ["插件 P 需要更新的 Ombrel 版本", "插件声明 apiVersion 5，当前应用支持 4"]],
    ["a bundle without a plugin", {}, { activate: "no" }, "外部插件 p 加载失败: Error: bundle 缺少 default export 的 OmbrelPlugin（manifest + activate）", ["插件 P 加载失败"]],
    ["a bundle of another id", {}, { manifest: { id: "q", name: "Q" } }, "外部插件 p 加载失败: Error: bundle 内 manifest.id（q）与目录名 p 不一致", ["插件 P 加载失败"]],
  ])("does not load %s", async (_name, manifest, plugin, logged, notice) => {
    const h = makeHost([{ manifest: { id: "p", name: "P", ...manifest }, plugin: plugin as never, css: ".p{}" }]);
    await h.host.startup();
    expect(h.host.isActive("p")).toBe(false);
    if (logged) expect(h.log).toContain(logged);
    if (notice) expect(useToastStore.getState().toasts.map((t) => t.title)).toContain(notice[0]);
    if (notice?.[1]) expect(useToastStore.getState().toasts[0].description).toBe(notice[1]);
    // A failed load leaves no style sheet behind.
    expect(document.head.querySelector("style[data-plugin-style]")).toBeNull();
  });

  it("adds the bundle's style sheet marked with the plugin id and uses plugin.json's manifest", async () => {
    const h = makeHost([{ manifest: { id: "p", name: "From json", version: "2" }, css: ".x{color:red}" }]);
    await h.host.startup();
    expect(document.head.querySelector('style[data-plugin-style="p"]')?.textContent).toBe(".x{color:red}");
    expect(h.host.registered("p")?.plugin.manifest.name).toBe("From json");
  });

  it("shows a core error of the bundle read by its sentence", async () => {
    const h = makeHost([{ manifest: { id: "p", name: "P" } }], { answers: { plugin_read_bundle: () => Promise.reject({ code: "error.fallback", detail: "bundle unreadable" }) } });
    await h.host.startup();
    expect(useToastStore.getState().toasts.map((t) => [t.title, t.description])).toContainEqual(["插件 P 加载失败", "bundle unreadable"]);
  });

  it("logs a failing listing and loads nothing", async () => {
    const h = makeHost([tracked("a")], { answers: { plugin_list: () => Promise.reject("disk") } });
    await h.host.startup();
    expect(h.log).toEqual(["枚举外部插件失败: disk"]);
  });
});

describe("activation and deactivation", () => {
  it("disposes what a failing activation registered", async () => {
    const h = makeHost([
      {
        manifest: { id: "p", name: "P" },
        plugin: {
          activate: (ctx: never) => {
            (ctx as { ui: { registerView(v: unknown): void } }).ui.registerView({ id: "stats", title: "S", mount: () => {} });
            throw new Error("late");
          },
        },
      },
    ]);
    await h.host.startup();
    expect(useContributionStore.getState().views).toEqual([]);
    expect(h.host.registered("p")?.status).toBe("error");
  });

  it("deactivates dependents first and releases everything the plugin held", async () => {
    order.length = 0;
    const h = makeHost([tracked("base"), tracked("mid", ["base"]), tracked("top", ["mid"]), tracked("other")]);
    await h.host.startup();
    const ctx = h.contexts.get("base")!;
    ctx.ui.registerTheme({ id: "night", vars: { "--bg": "#000" } });
    ctx.ui.registerView({ id: "board", title: "Board", mount: () => {} });
    const seen: unknown[] = [];
    await ctx.events.listen("pty://x/chunk", (p) => seen.push(p));
    useSettingsStore.getState().set("theme", "base.night");
    useViewStore.getState().show("base.board");
    order.length = 0;

    await h.host.deactivate("base");

    expect(order).toEqual(["-top", "-mid", "-base"]);
    expect(h.host.isActive("other")).toBe(true);
    expect(useContributionStore.getState().themes).toEqual([]);
    expect(getSettings().theme).toBe("dark");
    expect(useViewStore.getState().view).toBe("terminals");
    expect(h.named("process_kill_by_plugin").map((a) => a.pluginId)).toEqual(["top", "mid", "base"]);
    h.emit("pty://x/chunk", "late");
    expect(seen).toEqual([]);
  });

  it("logs a throwing deactivate and still disables the plugin", async () => {
    const h = makeHost([{ manifest: { id: "p", name: "P" }, plugin: { deactivate: () => Promise.reject(new Error("x")) } }]);
    await h.host.startup();
    await h.host.deactivate("p");
    expect(h.log).toContain("插件 p 去激活回调异常: Error: x");
    expect(usePluginStateStore.getState().status.p.status).toBe("disabled");
  });
});

describe("enabling, services and uninstalling", () => {
  it("refuses to enable while a dependency is not active, then enables once it is", async () => {
    const h = makeHost([tracked("base"), tracked("app", ["base"])], { enabled: [] });
    await h.host.startup();
    expect(await h.host.enable("app")).toBe(false);
    expect(useToastStore.getState().toasts.at(-1)).toMatchObject({ title: "插件 APP 缺少前置依赖", description: "请先启用并信任：base" });
    expect(await h.host.enable("base")).toBe(true);
    expect(await h.host.enable("app")).toBe(true);
    expect(getSettings().externalPlugins).toEqual(["base", "app"]);
  });

  it("calls another plugin's service and words every failure", async () => {
    const h = makeHost([tracked("a"), tracked("b"), tracked("c")], { enabled: ["a", "b"] });
    h.host.register({ manifest: { id: "c", name: "C" }, activate: () => {} }, false);
    await h.host.startup();
    const a = h.contexts.get("a")!;
    a.plugins.expose("sum", (x, y) => Number(x) + Number(y));
    a.plugins.expose("fail", () => {
      throw new Error("nope");
    });
    expect(() => a.plugins.expose("sum", () => 0)).toThrow("插件 a 服务名冲突，拒绝注册: sum");
    const b = h.contexts.get("b")!;
    expect(await b.plugins.invoke("a", "sum", 2, 3)).toBe(5);
    await expect(b.plugins.invoke("zz", "sum")).rejects.toThrow("插件 zz 不存在或未加载，无法调用其服务");
    await expect(b.plugins.invoke("c", "sum")).rejects.toThrow("插件 c 未启用，无法调用其服务");
    await expect(b.plugins.invoke("a", "mul")).rejects.toThrow('插件 a 未注册服务 "mul"，无法调用');
    await expect(b.plugins.invoke("a", "fail")).rejects.toThrow("调用插件 a 的服务 fail 失败: nope");
  });

  it("uninstalls: deactivated, not enabled, trust revoked, folder removed", async () => {
    const h = makeHost([tracked("p")], { trusted: { p: ["process"] } });
    await h.host.startup();
    await h.host.uninstall("p");
    expect(getSettings().externalPlugins).toEqual([]);
    expect(getSettings().trustedCapabilities).toEqual({});
    expect(h.host.registered("p")).toBeUndefined();
    expect(h.named("plugin_uninstall")).toEqual([{ id: "p" }]);
  });
});

it("keeps running when a plugin callback throws", async () => {
  const h = makeHost([tracked("p")]);
  await h.host.startup();
  const error = vi.spyOn(console, "error").mockImplementation(() => {});
  const after: unknown[] = [];
  await h.contexts.get("p")!.events.listen("proc://1/chunk", () => {
    throw new Error("cb");
  });
  await h.contexts.get("p")!.events.listen("proc://1/chunk", (x) => after.push(x));
  h.emit("proc://1/chunk", 1);
  expect(after).toEqual([1]);
  expect(error).toHaveBeenCalled();
  error.mockRestore();
});
