import { describe, expect, it, vi } from "vitest";

import { useHostStore } from "../stores/hostStore";
import { useToastStore } from "../stores/toastStore";
import { makeHost } from "./hostHarness.testSupport";
import { processGrantRefusal } from "./pluginContext";
import { platformKeyFromAgent } from "./sidecar";

const plain = { manifest: { id: "p", name: "P", capabilities: [] } };

describe("the process grant", () => {
  it.each([
    ["hosts.execLocal", (c: never) => (c as any).hosts.execLocal("ls")],
    ["hosts.exec", (c: never) => (c as any).hosts.exec("h1", "ls")],
    ["hosts.execStream", (c: never) => (c as any).hosts.execStream("h1", "ls")],
    ["process.spawn", (c: never) => (c as any).process.spawn("ls", [])],
    ["vault.export", (c: never) => (c as any).vault.export()],
  ])("%s needs it", async (_name, call) => {
    const h = makeHost([plain]);
    await h.host.startup();
    await expect(call(h.contexts.get("p")! as never)).rejects.toThrow(processGrantRefusal("p"));
    expect(processGrantRefusal("p")).toBe("插件 p 未获用户授予 process 能力（L1）：请到「设置 → 插件」确认其能力声明后重试");
    expect(h.calls.map(([n]) => n)).not.toContain("pty_create");
  });

  it("lets a granted plugin spawn and follows the process through its handle", async () => {
    const h = makeHost([{ manifest: { id: "p", name: "P", capabilities: ["process"] } }], { trusted: { p: ["process"] }, answers: { process_spawn: () => "proc-1" } });
    await h.host.startup();
    const handle = await h.contexts.get("p")!.process.spawn("sh", ["-c", "echo"], { cwd: "/tmp" });
    expect(h.named("process_spawn")).toEqual([{ pluginId: "p", command: "sh", args: ["-c", "echo"], cwd: "/tmp", env: null }]);
    const seen: unknown[] = [];
    handle.onData((c) => seen.push(c));
    handle.onExit((e) => seen.push(e));
    h.emit("proc://proc-1/chunk", { data: "hi\n", seq: 1, stream: "stdout" });
    h.emit("proc://proc-1/exit", { code: 0, error: null });
    h.emit("proc://proc-1/chunk", { data: "late", seq: 2, stream: "stdout" });
    expect(seen).toEqual([{ data: "hi\n", seq: 1, stream: "stdout" }, { code: 0, error: null }]);
    await handle.write("x");
    await handle.kill();
    expect(h.named("process_write")).toEqual([{ procId: "proc-1", data: "x" }]);
    expect(h.named("process_kill")).toEqual([{ procId: "proc-1" }]);
  });

  it("runs execLocal through a /bin/sh terminal and collects its output until the exit", async () => {
    const h = makeHost([plain], { trusted: { p: ["process"] }, answers: { pty_create: () => "pty-9" } });
    await h.host.startup();
    const result = h.contexts.get("p")!.hosts.execLocal("echo hi", { timeoutSecs: 30 });
    await vi.waitFor(() => expect(h.named("pty_write")).toHaveLength(1));
    expect(h.named("pty_create")[0]).toMatchObject({ shell: "/bin/sh", cols: 120, rows: 30 });
    expect(h.named("pty_write")[0]).toEqual({ ptyId: "pty-9", data: "echo hi\nexit $?\n" });
    h.emit("pty://pty-9/chunk", [{ seq: 1, data: "hi\r\n" }]);
    h.emit("pty://pty-9/exit", 0);
    expect(await result).toEqual({ stdout: "hi\r\n", stderr: "", exitCode: 0 });
    expect(h.named("pty_kill")).toEqual([{ ptyId: "pty-9" }]);
  });

  it("refuses an unknown host before asking the core", async () => {
    const h = makeHost([plain], { trusted: { p: ["process"] } });
    useHostStore.setState({ hosts: [] });
    await h.host.startup();
    await expect(h.contexts.get("p")!.hosts.exec("nope", "ls")).rejects.toThrow("未知主机: nope");
  });
});

describe("events and files", () => {
  it("refuses events outside the allowlist with a no-op unsubscribe", async () => {
    const h = makeHost([plain]);
    await h.host.startup();
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const off = await h.contexts.get("p")!.events.listen("connections://changed", () => {});
    expect(error).toHaveBeenCalledWith("插件 p 订阅了白名单外的事件，已拒绝: connections://changed");
    expect(h.events.has("connections://changed")).toBe(false);
    off();
    await h.contexts.get("p")!.events.listen("pty://a/chunk", () => {});
    expect(h.events.get("pty://a/chunk")?.size).toBe(1);
    error.mockRestore();
  });

  it("writes only to a path the user chose in the save dialog", async () => {
    const h = makeHost([plain], { answers: { pick_local_save_path: () => "/home/u/out.txt" } });
    await h.host.startup();
    const ctx = h.contexts.get("p")!;
    await expect(ctx.fs.writeText("/home/u/other.txt", "x")).rejects.toThrow("路径未授权：必须先经 ctx.dialog.pickSavePath 选择");
    await ctx.dialog.pickSavePath({ defaultName: "out.txt" });
    await ctx.fs.writeText("/home/u/out.txt", "x");
    expect(h.named("fs_write_text")).toEqual([{ path: "/home/u/out.txt", content: "x" }]);
  });
});

describe("sidecar", () => {
  const withSidecar = { manifest: { id: "s", name: "S", capabilities: ["sidecar"], sidecar: { binaries: { "linux-x86_64": "bin/s" }, args: ["--rpc"] } } };

  it("starts at activation with the sidecar grant and calls through the core", async () => {
    const h = makeHost([withSidecar], { trusted: { s: ["sidecar"] }, answers: { sidecar_call: () => ({ ok: 1 }) } });
    await h.host.startup();
    expect(await h.contexts.get("s")!.sidecar.call("echo", { a: 1 }, 500)).toEqual({ ok: 1 });
    expect(h.named("sidecar_spawn")).toEqual([{ pluginId: "s", binPath: "bin/s", args: ["--rpc"] }]);
    expect(h.named("sidecar_call")).toEqual([{ pluginId: "s", method: "echo", paramsJson: '{"a":1}', timeoutMs: 500 }]);
    h.emit("sidecar://s/exit", 3);
    expect(useToastStore.getState().toasts.at(-1)).toMatchObject({ title: "插件 s 的原生程序异常退出", description: "退出码 3，其 sidecar 已不可用。可重新启用插件或到设置页重新确认。" });
    await h.contexts.get("s")!.sidecar.call("again");
    expect(h.named("sidecar_spawn")).toHaveLength(2);
    await h.host.deactivate("s");
    expect(h.named("sidecar_kill")).toEqual([{ pluginId: "s" }]);
  });

  it.each([
    ["only a process grant", withSidecar, { s: ["process"] }, "插件 s 未获用户确认运行原生代码：请到「设置 → 插件」确认信任其原生程序"],
    ["no sidecar in the manifest", { manifest: { id: "s", name: "S", capabilities: ["process"] } }, { s: ["sidecar"] }, "插件 s 未声明 sidecar（manifest.sidecar 缺失）"],
    ["no binary for the platform", { manifest: { ...withSidecar.manifest, sidecar: { binaries: { "darwin-x86_64": "b" } } } }, { s: ["sidecar"] }, "插件 s 的 sidecar 在当前平台无对应二进制（需要 linux-x86_64 键）"],
  ])("refuses calls with %s and never starts it", async (_name, fixture, trusted, message) => {
    const h = makeHost([fixture], { trusted });
    await h.host.startup();
    expect(h.host.isActive("s")).toBe(true);
    await expect(h.contexts.get("s")!.sidecar.call("x")).rejects.toThrow(message);
    expect(h.named("sidecar_spawn")).toEqual([]);
  });

  it("reports a start that failed", async () => {
    const h = makeHost([withSidecar], { trusted: { s: ["sidecar"] }, answers: { sidecar_spawn: () => Promise.reject("sidecar 二进制不在插件目录内：x") } });
    await h.host.startup();
    await expect(h.contexts.get("s")!.sidecar.call("x")).rejects.toThrow("插件 s 的 sidecar 未能启动，请查看宿主日志");
  });

  it.each([
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", "linux-x86_64"],
    ["Mozilla/5.0 (X11; Linux aarch64)", "linux-aarch64"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)", "darwin-x86_64"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "windows-x86_64"],
  ])("derives the platform key from %s", (agent, key) => {
    expect(platformKeyFromAgent(agent)).toBe(key);
  });
});

describe("terminal output", () => {
  it("follows whichever pane is active and stops with the plugin", async () => {
    const { useWorkspaceStore } = await import("../stores/workspaceStore");
    useWorkspaceStore.setState(useWorkspaceStore.getInitialState(), true);
    const first = useWorkspaceStore.getState().openTab({ kind: "local", backendId: "b1" } as never, "one");
    const h = makeHost([plain]);
    await h.host.startup();
    const seen: string[] = [];
    h.contexts.get("p")!.terminal.onOutput((data, pane) => seen.push(`${pane.paneId === first.paneId ? "first" : "second"}:${data}`));
    await vi.waitFor(() => expect(h.events.get("pty://b1/chunk")?.size).toBe(1));
    h.emit("pty://b1/chunk", [{ seq: 1, data: "a" }]);
    useWorkspaceStore.getState().openTab({ kind: "local", backendId: "b2" } as never, "two");
    await vi.waitFor(() => expect(h.events.get("pty://b2/chunk")?.size).toBe(1));
    expect(h.events.get("pty://b1/chunk")?.size).toBe(0);
    h.emit("pty://b2/chunk", { seq: 1, data: "b" });
    await h.host.deactivate("p");
    expect(h.events.get("pty://b2/chunk")?.size).toBe(0);
    expect(seen).toEqual(["first:a", "second:b"]);
  });
});
