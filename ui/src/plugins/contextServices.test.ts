import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { HostProfile } from "../config/defaults";
import { useHostStore } from "../stores/hostStore";
import { getSettings, useSettingsStore } from "../stores/settingsStore";
import { makeHost } from "./hostHarness.testSupport";
import { processGrantRefusal } from "./pluginContext";
import { TRANSFER_TIMEOUT_MS } from "./sftpService";

const profile = (id: string) => ({ id, name: id, host: `${id}.example`, port: 22, username: "u", auth: { type: "agent" }, group: "", tags: [], favorite: false, encoding: "utf-8" }) as HostProfile;
const plain = { manifest: { id: "p", name: "P", capabilities: [] } };
const granted = { manifest: { id: "p", name: "P", capabilities: ["process"] } };
const spec = { kind: "local" as const, bindHost: "127.0.0.1", bindPort: 8080, targetHost: "db", targetPort: 5432 };

beforeEach(() => useHostStore.setState({ hosts: [profile("h1"), profile("h2")] }));

async function started(fixture: { manifest: Record<string, unknown> }, options: Parameters<typeof makeHost>[1] = {}) {
  const h = makeHost([fixture], options);
  await h.host.startup();
  return { ...h, ctx: h.contexts.get("p")! };
}

describe("grants and host checks of the tunnel, sftp and config services", () => {
  it.each([
    ["sftp.upload", (c: any) => c.sftp.upload("h1", "/l", "/r")],
    ["sftp.download", (c: any) => c.sftp.download("h1", "/r", "/l")],
    ["tunnels.applyRemoteConfig", (c: any) => c.tunnels.applyRemoteConfig("h1")],
    ["config.export", (c: any) => c.config.export()],
    ["config.import", (c: any) => c.config.import("{}")],
  ])("%s needs the process grant and asks the core nothing", async (_name, call) => {
    const h = await started(plain);
    const before = h.calls.length;
    await expect(call(h.ctx)).rejects.toThrow(processGrantRefusal("p"));
    expect(h.calls.slice(before)).toEqual([]);
  });

  it.each([
    ["tunnels.list", (c: any) => c.tunnels.list("nope")],
    ["tunnels.start", (c: any) => c.tunnels.start("nope", spec)],
    ["tunnels.stop", (c: any) => c.tunnels.stop("nope", "f1")],
    ["tunnels.probeRemote", (c: any) => c.tunnels.probeRemote("nope", "0.0.0.0")],
    ["sftp.upload", (c: any) => c.sftp.upload("nope", "/l", "/r")],
  ])("%s refuses a host that is not saved", async (_name, call) => {
    const h = await started(granted, { trusted: { p: ["process"] } });
    const before = h.calls.length;
    await expect(call(h.ctx)).rejects.toThrow("未知主机: nope");
    expect(h.calls.slice(before)).toEqual([]);
  });
});

describe("tunnels", () => {
  const rule = (over: Record<string, unknown>) => ({ id: "r1", name: "db", hostId: "h1", ...spec, ...over });
  const withRules = (rules: unknown[]) => useSettingsStore.getState().set("pluginSettings", { ...getSettings().pluginSettings, "ombrel-tunnels": { tunnels: rules } });

  it.each([
    ["the rule of the same host and five fields", [rule({ id: "other", bindPort: 9090 }), rule({ bindPort: "8080" })], "r1"],
    ["no rule when one field differs", [rule({ targetHost: "db2" })], null],
    ["no rule of another host", [rule({ hostId: "h2" })], null],
    ["no rules at all", undefined, null],
  ])("start links %s, then announces the change", async (_name, rules, ruleId) => {
    const h = await started(plain, { answers: { connection_forward_start: () => ({ id: "f1", sessionId: "s1" }) } });
    if (rules) withRules(rules);
    expect(await h.ctx.tunnels.start("h1", spec)).toEqual({ id: "f1", sessionId: "s1", hostId: "h1" });
    expect(h.named("connection_forward_start")).toEqual([{ hostId: "h1", spec, ruleId, host: profile("h1") }]);
    expect(h.named("forward_emit_change")).toEqual([{ sessionId: "s1", hostId: "h1" }]);
  });

  it("lists forwards by host: a host without a session has none, no host means every saved host", async () => {
    const sessions: Record<string, string> = { h1: "s1", h2: "" };
    const h = await started(plain, {
      answers: {
        connection_resources: (a) => ({ terminalSessionId: sessions[String(a.hostId)] }),
        ssh_port_forward_list: (a) => [{ id: `f-${String(a.sessionId)}`, sessionId: a.sessionId }],
      },
    });
    expect(await h.ctx.tunnels.list("h2")).toEqual([]);
    expect(h.named("ssh_port_forward_list")).toEqual([]);
    expect(await h.ctx.tunnels.list("h1")).toEqual([{ id: "f-s1", sessionId: "s1", hostId: "h1" }]);
    sessions.h2 = "s2";
    expect(await h.ctx.tunnels.list()).toEqual([
      { id: "f-s1", sessionId: "s1", hostId: "h1" },
      { id: "f-s2", sessionId: "s2", hostId: "h2" },
    ]);
  });

  it("stops through the manager and maps the remote checks onto the terminal session", async () => {
    const h = await started(granted, {
      trusted: { p: ["process"] },
      answers: { connection_resources: () => ({ terminalSessionId: "s1" }), connection_session: () => "s1" },
    });
    await h.ctx.tunnels.stop("h1", "f1");
    await h.ctx.tunnels.probeRemote("h1", "0.0.0.0");
    await h.ctx.tunnels.applyRemoteConfig("h1");
    const sequence = h.calls.filter(([n]) => !n.startsWith("plugin_") && n !== "sidecar_platform_key");
    expect(sequence).toEqual([
      ["connection_forward_stop", { hostId: "h1", forwardId: "f1" }],
      ["connection_resources", { hostId: "h1" }],
      ["forward_emit_change", { sessionId: "s1", hostId: "h1" }],
      ["connection_session", { hostId: "h1", owner: "terminal" }],
      ["ssh_probe_remote_forward", { sessionId: "s1", bindHost: "0.0.0.0" }],
      ["connection_session", { hostId: "h1", owner: "terminal" }],
      ["ssh_apply_remote_forward_config", { sessionId: "s1" }],
    ]);
  });

  it("hands changes to the plugin by host id until it is deactivated, and saves rules through the tunnels plugin", async () => {
    const saved: unknown[] = [];
    const tunnelsPlugin = {
      manifest: { id: "ombrel-tunnels", name: "Tunnels" },
      plugin: { activate: (c: any) => c.plugins.expose("tunnels", (op: unknown, r: unknown) => (saved.push([op, r]), "ok")) },
    };
    const h = makeHost([tunnelsPlugin, plain]);
    await h.host.startup();
    const ctx = h.contexts.get("p")!;
    const seen: string[] = [];
    await ctx.tunnels.onChanged((hostId) => seen.push(hostId));
    h.emit("forward://changed", { hostId: "h1", sessionId: "s1" });
    expect(await ctx.tunnels.saveRule({ id: "r9" })).toBe("ok");
    expect(saved).toEqual([["saveRule", { id: "r9" }]]);
    await h.host.deactivate("p");
    h.emit("forward://changed", { hostId: "h2", sessionId: "s2" });
    expect(seen).toEqual(["h1"]);
  });
});

describe("sftp", () => {
  const transfer = (statuses: unknown[] = []) => ({
    trusted: { p: ["process"] },
    answers: {
      connection_ensure: () => "s-file",
      sftp_upload: () => "t1",
      sftp_download: () => "t2",
      transfer_status: () => statuses.shift() ?? null,
    },
  });
  afterEach(() => vi.useRealTimers());

  it("uploads on the file session, passes progress on and resolves at the end", async () => {
    const h = await started(granted, transfer());
    const progress: unknown[] = [];
    const done = h.ctx.sftp.upload("h1", "/tmp/a", "/srv/a", (r) => progress.push(r.transferred));
    await vi.waitFor(() => expect(h.events.get("transfer://t1")?.size).toBe(1));
    expect(h.named("connection_ensure")).toEqual([{ host: profile("h1"), owner: "file" }]);
    expect(h.named("sftp_upload")).toEqual([{ sessionId: "s-file", localPath: "/tmp/a", remotePath: "/srv/a" }]);
    h.emit("transfer://t1", { transferred: 5, total: 10, done: false });
    h.emit("transfer://t1", { transferred: 10, total: 10, done: true });
    await done;
    expect(progress).toEqual([5, 10]);
    expect(h.events.get("transfer://t1")?.size).toBe(0);
  });

  it("rejects a download with the transfer's error text", async () => {
    const h = await started(granted, transfer());
    const done = h.ctx.sftp.download("h1", "/srv/a", "/tmp/a");
    await vi.waitFor(() => expect(h.events.get("transfer://t2")?.size).toBe(1));
    expect(h.named("sftp_download")).toEqual([{ sessionId: "s-file", remotePath: "/srv/a", localPath: "/tmp/a" }]);
    h.emit("transfer://t2", { done: false, error: "permission denied" });
    await expect(done).rejects.toThrow("permission denied");
  });

  it("finds an end whose event never came by polling, and gives up after half an hour", async () => {
    vi.useFakeTimers();
    const h = await started(granted, transfer([null, { done: false }, { done: true }]));
    const polled = h.ctx.sftp.upload("h1", "/tmp/a", "/srv/a");
    await vi.advanceTimersByTimeAsync(400);
    await polled;
    expect(h.named("transfer_status").length).toBe(3);

    const stuck = h.ctx.sftp.upload("h1", "/tmp/a", "/srv/a");
    const outcome = expect(stuck).rejects.toThrow("sftp transfer timed out");
    await vi.advanceTimersByTimeAsync(TRANSFER_TIMEOUT_MS - 1000);
    expect(h.events.get("transfer://t1")?.size).toBe(1);
    await vi.advanceTimersByTimeAsync(1000);
    await outcome;
    expect(h.events.get("transfer://t1")?.size).toBe(0);
  });
});

describe("config", () => {
  it("exports the document text that an import takes back", async () => {
    const h = await started(granted, { trusted: { p: ["process"] } });
    const text = await h.ctx.config.export();
    const document = JSON.parse(text);
    expect(document.version).toBe(11);
    expect(document.hosts.hosts.map((x: HostProfile) => x.id)).toEqual(["h1", "h2"]);
    useHostStore.setState({ hosts: [] });
    await h.ctx.config.import(text);
    expect(useHostStore.getState().hosts.map((x) => x.id)).toEqual(["h1", "h2"]);
    expect(JSON.parse(String(h.named("store_write")[0].json)).hosts.hosts).toHaveLength(2);
  });

  it.each([
    ["text that is not JSON", "{hosts:", "配置导入失败：不是合法 JSON"],
    ["a top level that is not an object", "[]", "配置导入失败：顶层不是 JSON 对象"],
    ["null", "null", "配置导入失败：顶层不是 JSON 对象"],
  ])("refuses %s before anything changes", async (_name, text, message) => {
    const h = await started(granted, { trusted: { p: ["process"] } });
    const hosts = useHostStore.getState().hosts;
    await expect(h.ctx.config.import(text)).rejects.toThrow(message);
    expect(useHostStore.getState().hosts).toBe(hosts);
    expect(h.named("store_write")).toEqual([]);
  });

  it("writes at once, then reloads the plugins that follow the configuration even when the write failed", async () => {
    const reloaded: string[] = [];
    const follower = (id: string, fail = false) => ({
      manifest: { id, name: id, capabilities: ["process"] },
      plugin: {
        onConfigReload: () => {
          reloaded.push(id);
          if (fail) throw new Error("boom");
        },
      },
    });
    const h = makeHost([follower("a"), follower("b", true), { manifest: { id: "c", name: "c" } }], {
      trusted: { a: ["process"], b: ["process"], c: [] },
      answers: { store_write: () => Promise.reject("disk full") },
    });
    await h.host.startup();
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    await expect(h.contexts.get("a")!.config.import("")).rejects.toThrow("配置已导入，但写入失败：disk full");
    error.mockRestore();
    expect(useHostStore.getState().hosts).toEqual([]);
    expect(h.named("store_write")).toHaveLength(1);
    await vi.waitFor(() => expect(reloaded.sort()).toEqual(["a", "b"]));
    await vi.waitFor(() => expect(h.log).toContain("通知插件 b 重载配置失败: Error: boom"));
  });
});
