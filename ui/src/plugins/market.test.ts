import { describe, expect, it, vi } from "vitest";

import { getSettings } from "../stores/settingsStore";
import { useToastStore } from "../stores/toastStore";
import type { CatalogEntry } from "./catalog";
import { makeHost } from "./hostHarness.testSupport";
import { entryState, PluginMarket, signatureForCore } from "./market";

const entry = (over: Partial<CatalogEntry> = {}): CatalogEntry => ({ id: "p", name: "P", version: "1.1.0", apiVersion: 4, downloadUrl: "https://m.test/p.tgz", ...over });

function setUp(options: { trusted?: Record<string, string[]>; enabled?: string[]; sigOk?: boolean; files?: Record<string, Response | Error> } = {}) {
  const h = makeHost([{ manifest: { id: "p", name: "P", version: "1.0.0" } }], {
    trusted: options.trusted ?? {},
    enabled: options.enabled ?? [],
    answers: { plugin_install_from_bytes: (a) => ({ id: "p", signed: a.sig !== null }) },
  });
  const fetched: string[] = [];
  const files = options.files ?? {};
  const askTrust = vi.fn(async () => ["process"]);
  const askUnsigned = vi.fn(async () => true);
  const market = new PluginMarket({
    host: h.host,
    fetch: async (url) => {
      fetched.push(url);
      const f = files[url];
      if (f instanceof Error) throw f;
      return f ?? new Response(url.endsWith(".minisig") ? "untrusted comment: x\nSIG" : new Uint8Array([1, 2, 3]));
    },
    catalogAddress: () => "https://m.test/catalog.json",
    askTrust,
    askUnsigned,
  });
  return { h, market, fetched, askTrust, askUnsigned };
}

const lastToast = () => useToastStore.getState().toasts.at(-1);

describe("installing", () => {
  it("installs a signed entry without the unsigned question, then asks for trust and enables", async () => {
    const s = setUp();
    await s.market.installEntry(entry({ sigUrl: "https://m.test/p.minisig" }));
    expect(s.askUnsigned).not.toHaveBeenCalled();
    expect(s.h.named("plugin_install_from_bytes")).toEqual([{ data: [1, 2, 3], sig: btoa("untrusted comment: x\nSIG") }]);
    expect(useToastStore.getState().toasts.find((t) => t.title === "p 已安装，启用后生效。")?.description).toBe("已验证");
    expect(s.askTrust).toHaveBeenCalledTimes(1);
    expect(getSettings().trustedCapabilities.p).toEqual(["process"]);
    expect(s.h.host.isActive("p")).toBe(true);
    expect(getSettings().externalPlugins).toEqual(["p"]);
  });

  it.each([
    ["an entry without sigUrl", (m: PluginMarket) => m.installEntry(entry())],
    ["a typed address", (m: PluginMarket) => m.installAddress(" https://m.test/p.tgz ")],
  ])("asks before installing %s, even for a trusted plugin, and installs nothing when declined", async (_name, install) => {
    const s = setUp({ trusted: { p: [] } });
    s.askUnsigned.mockResolvedValueOnce(false);
    expect(await install(s.market)).toBeNull();
    expect(s.askUnsigned).toHaveBeenCalledWith(expect.any(String), "https://m.test/p.tgz");
    expect(s.fetched).toEqual([]);
    expect(s.h.named("plugin_install_from_bytes")).toEqual([]);
  });

  it("installs an accepted unsigned package without the verified mark and enables a trusted plugin without asking", async () => {
    const s = setUp({ trusted: { p: [] } });
    await s.market.installEntry(entry());
    expect(s.h.named("plugin_install_from_bytes")[0].sig).toBeNull();
    expect(lastToast()?.description).toBeUndefined();
    expect(s.askTrust).not.toHaveBeenCalled();
    expect(s.h.host.isActive("p")).toBe(true);
  });

  it("leaves a plugin disabled when trust is declined", async () => {
    const s = setUp();
    s.askTrust.mockResolvedValueOnce(null as never);
    await s.market.installEntry(entry({ sigUrl: "https://m.test/p.minisig" }));
    expect(s.h.host.isActive("p")).toBe(false);
    expect(getSettings().externalPlugins).toEqual([]);
  });

  it.each([
    [{ "https://m.test/p.tgz": new TypeError("Load failed") }, "下载插件包失败（https://m.test/p.tgz）：Load failed"],
    [{ "https://m.test/p.tgz": new Response("", { status: 404 }) }, "下载插件包失败：HTTP 404（https://m.test/p.tgz）"],
    [{ "https://m.test/p.minisig": new TypeError("reset") }, "下载插件签名失败（https://m.test/p.minisig）：reset"],
    [{ "https://m.test/p.minisig": new Response("", { status: 403 }) }, "下载插件签名失败：HTTP 403（https://m.test/p.minisig）"],
  ])("reports download faults (%#)", async (files, message) => {
    const s = setUp({ files });
    await expect(s.market.installEntry(entry({ sigUrl: "https://m.test/p.minisig" }))).rejects.toThrow(message);
    expect(s.h.named("plugin_install_from_bytes")).toEqual([]);
  });

  it("refuses a typed address that is not an absolute http(s) address", async () => {
    const s = setUp();
    await expect(s.market.installAddress("file:///tmp/p.tgz")).rejects.toThrow("插件下载地址必须是 http(s) 绝对 URL");
    await expect(s.market.installAddress("p.tgz")).rejects.toThrow("插件下载地址必须是 http(s) 绝对 URL");
  });
});

describe("the signature handed to the core", () => {
  // A minisign file with a non-ASCII trusted comment, as the minisign tool writes it.
  const file = "untrusted comment: signature from minisign secret key\nRUQ=\ntrusted comment: 发布 1.0\nAAA=\n";
  const base64OfUtf8 = (text: string) => Buffer.from(text, "utf8").toString("base64");

  it.each([
    ["the signature file itself", file, base64OfUtf8(file)],
    ["the file after a blank line", `\n${file}`, base64OfUtf8(`\n${file}`)],
    ["the file's Base64 with a line break", `${base64OfUtf8(file)}\n`, base64OfUtf8(file)],
  ])("is the Base64 of the signature file for %s", (_name, served, expected) => {
    expect(signatureForCore(served)).toBe(expected);
  });
});

describe("updating", () => {
  it("updates an enabled plugin: deactivated, installed, enabled again, with the version notice", async () => {
    const s = setUp({ trusted: { p: [] }, enabled: ["p"] });
    await s.h.host.startup();
    await s.market.update(entry({ version: "1.1.0", sigUrl: "https://m.test/p.minisig" }));
    expect(s.h.named("process_kill_by_plugin")).toEqual([{ pluginId: "p" }]);
    expect(lastToast()).toMatchObject({ title: "p 已更新至 v1.1.0", description: "已验证" });
    expect(s.h.host.isActive("p")).toBe(true);
  });

  it("lists newer catalog versions and marks entries", async () => {
    const catalog = { version: 1, plugins: [entry({ version: "1.1.0" }), entry({ id: "q", name: "Q" })] };
    const s = setUp({ files: { "https://m.test/catalog.json": new Response(JSON.stringify(catalog)) } });
    expect(await s.market.checkUpdates()).toEqual([{ id: "p", current: "1.0.0", latest: "1.1.0" }]);
    const installed = new Map([["p", { id: "p", name: "P", version: "1.0.0" }]]);
    expect(entryState(entry({ version: "1.0.0", minAppVersion: "9.0.0" }), installed, "1.0.0")).toEqual({ installed: true, outdated: false, tooNew: true });
    expect(entryState(entry({ id: "z" }), installed, "1.0.0")).toEqual({ installed: false, outdated: false, tooNew: false });
  });
});
