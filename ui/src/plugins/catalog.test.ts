import { describe, expect, it } from "vitest";

import { fetchCatalog, searchCatalog, validateCatalog, type CatalogEntry } from "./catalog";

const ADDR = "https://plugins.test/catalog.json";
const entry = (over: Record<string, unknown> = {}) => ({ id: "git-tools", name: "Git", version: "1.0.0", apiVersion: 4, downloadUrl: "https://x.test/p.tar.gz", ...over });

describe("validateCatalog", () => {
  it("accepts a valid catalog", () => {
    expect(validateCatalog(ADDR, { version: 1, plugins: [entry(), entry({ id: "b2", sigUrl: "http://x.test/p.minisig", official: true })] })).toHaveLength(2);
  });

  it.each([
    [[], `插件目录 ${ADDR} 的顶层不是 JSON 对象`],
    [{ version: 2, plugins: [] }, `插件目录 ${ADDR} 的 schema 版本 2 不受支持（期望 1）`],
    [{ version: 1 }, `插件目录 ${ADDR} 缺少 plugins 数组`],
    [{ version: 1, plugins: [entry(), entry({ id: "Git-tools" })] }, `插件目录条目 ${ADDR}[1] 的 id 缺失或不是 kebab-case`],
    [{ version: 1, plugins: [entry({ id: "git_tools" })] }, `插件目录条目 ${ADDR}[0] 的 id 缺失或不是 kebab-case`],
    [{ version: 1, plugins: [entry({ id: "a--b" })] }, `插件目录条目 ${ADDR}[0] 的 id 缺失或不是 kebab-case`],
    [{ version: 1, plugins: [entry({ name: undefined })] }, "插件目录条目 git-tools 缺少 name"],
    [{ version: 1, plugins: [entry({ version: 3 })] }, "插件目录条目 git-tools 缺少 version"],
    [{ version: 1, plugins: [entry({ apiVersion: "4" })] }, "插件目录条目 git-tools 缺少 apiVersion"],
    [{ version: 1, plugins: [entry({ downloadUrl: "/p.tar.gz" })] }, "插件目录条目 git-tools 的 downloadUrl 必须是 http(s) 绝对地址"],
    [{ version: 1, plugins: [entry({ sigUrl: "ftp://x/s" })] }, "插件目录条目 git-tools 的 sigUrl 必须是 http(s) 绝对地址"],
    [{ version: 1, plugins: [entry({ capabilities: ["process", 1] })] }, "插件目录条目 git-tools 的 capabilities 必须是字符串数组"],
    [{ version: 1, plugins: [entry({ official: "yes" })] }, "插件目录条目 git-tools 的 official 必须是布尔值"],
  ])("rejects %j", (doc, message) => {
    expect(() => validateCatalog(ADDR, doc)).toThrow(message);
  });
});

describe("fetchCatalog", () => {
  const reply = (body: string, status = 200, statusText = "") => async () => new Response(body, { status, statusText });

  it.each([
    [async () => Promise.reject(new TypeError("Load failed")), `无法连接插件目录 ${ADDR}：Load failed`],
    [reply("", 404, "Not Found"), `插件目录 ${ADDR} 返回 HTTP 404 Not Found`],
    [reply("", 500), `插件目录 ${ADDR} 返回 HTTP 500`],
    [reply("{"), `插件目录 ${ADDR} 不是合法 JSON`],
  ])("reports transport faults in their words (%#)", async (fetchFn, message) => {
    await expect(fetchCatalog(fetchFn, ADDR)).rejects.toThrow(message);
  });

  it("asks past any cache", async () => {
    let init: RequestInit | undefined;
    await fetchCatalog(async (_url, i) => ((init = i), new Response(JSON.stringify({ version: 1, plugins: [] }))), ADDR);
    expect(init?.cache).toBe("no-store");
  });
});

it("searches name, id, description and author", () => {
  const all = [entry({ id: "a", name: "Alpha" }), entry({ id: "b", name: "B", author: "Zed" }), entry({ id: "c", name: "C", description: "docker helper" })] as CatalogEntry[];
  expect(searchCatalog(all, "zed").map((e) => e.id)).toEqual(["b"]);
  expect(searchCatalog(all, "DOCKER").map((e) => e.id)).toEqual(["c"]);
  expect(searchCatalog(all, " ").length).toBe(3);
});
