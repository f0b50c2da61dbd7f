import { describe, expect, it } from "vitest";

import { pluginListEntries } from "./listEntries";
import { withPluginSections } from "./settingsSections";
import { trustQuestion } from "./trustDialog";

describe("plugin list entries", () => {
  it("joins the core's list with the host state and the settings", () => {
    const entries = pluginListEntries(
      [
        { id: "a", manifest: { id: "a", name: "A", apiVersion: 5, optionalDependencies: ["b", "zz"], capabilities: ["process"] }, error: null },
        { id: "b", manifest: { id: "b", name: "B", minAppVersion: "0.1" }, error: null },
        { id: "c", manifest: null, error: "invalid plugin.json: x" },
        { id: "d", manifest: { id: "d" }, error: null },
        { id: "e", manifest: { id: "e", name: "E" }, error: null },
      ],
      { status: { b: { status: "active" }, e: { status: "error", error: "boom" } }, skipped: { a: "缺少前置依赖 q（未安装 / 未启用 / 未信任）" }, externalPlugins: ["b"], trustedCapabilities: { b: [] }, appVersion: "1.0.0" },
    );
    expect(entries.map((e) => [e.id, e.error, e.enabled, e.trusted, e.loaded, e.versionOk])).toEqual([
      ["a", "缺少前置依赖 q（未安装 / 未启用 / 未信任）", false, false, false, false],
      ["b", null, true, true, true, true],
      ["c", "invalid plugin.json: x", false, false, false, false],
      ["d", "plugin.json 缺少 id/name", false, false, false, false],
      ["e", "boom", false, false, false, true],
    ]);
    expect(entries[0].missingOptionalDeps).toEqual(["zz"]);
  });
});

it("puts plugin sections right after the plugins page", () => {
  const page = (id: string) => ({ id, label: id, load: async () => ({ default: () => null }) });
  const section = { id: "p.prefs", pluginId: "p", title: "P prefs", mount: () => {} };
  expect(withPluginSections([page("keys"), page("plugins"), page("about")], [section]).map((p) => p.id)).toEqual(["keys", "plugins", "plugin:p.prefs", "about"]);
});

describe("trust questions", () => {
  it("asks a native plugin for its capabilities as a danger, a plain one with its contributions", () => {
    const native = trustQuestion({ id: "n", name: "N", capabilities: ["process", "sidecar", "net"] });
    expect(native).toMatchObject({ title: "授予「N」原生能力？", danger: true });
    expect(native.body).toContain("该插件声明了以下原生能力：进程执行、原生程序 (sidecar)。");
    const plain = trustQuestion({ id: "p", name: "P", contributes: { views: 2, commands: 1 } });
    expect(plain).toMatchObject({ title: "信任插件「P」？", danger: false });
    expect(plain.body).toContain("该插件声明的贡献点：视图 2、命令 1。");
  });
});
