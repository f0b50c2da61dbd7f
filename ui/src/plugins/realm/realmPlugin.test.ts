import { afterEach, describe, expect, it, vi } from "vitest";

import { useHostStore } from "../../stores/hostStore";
import { useContributionStore } from "../contributions";
import { makeHost, type Fixture } from "../hostHarness.testSupport";
import { buildPluginContext, processGrantRefusal } from "../pluginContext";
import { contextCalls } from "./contextShape";
import { importFromBlob } from "./realmRuntime";

type Ctx = Record<string, Record<string, (...args: any[]) => any>>;

afterEach(() => document.body.replaceChildren());

// A plugin whose activate runs `body` with its realm context and records what happened.
function probe(id: string, body: (ctx: Ctx, seen: unknown[]) => unknown, manifest: Record<string, unknown> = {}): Fixture & { seen: unknown[] } {
  const seen: unknown[] = [];
  return { manifest: { id, name: id.toUpperCase(), ...manifest }, plugin: { activate: (ctx) => body(ctx as Ctx, seen) }, seen };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 20));

describe("grants across the realm", () => {
  it("refuses a plugin without the grant before the core, and lets its other calls through", async () => {
    const p = probe("p", async (ctx, seen) => {
      for (const call of [() => ctx.process.spawn("sh", ["-c", "touch x"]), () => ctx.hosts.execLocal("id"), () => ctx.vault.export()]) {
        await call().then(
          () => seen.push("allowed"),
          (error: Error) => seen.push(error.message),
        );
      }
      await ctx.paths.appDataDir();
    });
    const h = makeHost([p], { realm: {}, answers: { app_data_dir: () => "/data" } });
    await h.host.startup();
    expect(h.host.isActive("p")).toBe(true);
    expect(p.seen).toEqual([processGrantRefusal("p"), processGrantRefusal("p"), processGrantRefusal("p")]);
    const names = h.calls.map(([name]) => name);
    expect(names).toContain("app_data_dir");
    for (const gated of ["process_spawn", "pty_create", "vault_export"]) expect(names).not.toContain(gated);
  });

  it("gives a granted plugin a live process handle", async () => {
    const p = probe("p", async (ctx, seen) => {
      const handle = await ctx.process.spawn("sh", ["-c", "echo hi"], { cwd: "/tmp" });
      handle.onData((chunk: unknown) => seen.push(chunk));
      const stop = handle.onExit((exit: unknown) => seen.push(exit));
      await handle.write("input");
      seen.push({ id: handle.id, stop: typeof stop });
    });
    const h = makeHost([p], { realm: {}, trusted: { p: ["process"] }, answers: { process_spawn: () => "proc-7" } });
    await h.host.startup();
    expect(h.named("process_spawn")).toEqual([{ pluginId: "p", command: "sh", args: ["-c", "echo hi"], cwd: "/tmp", env: null }]);
    expect(h.named("process_write")).toEqual([{ procId: "proc-7", data: "input" }]);
    await settle();
    h.emit("proc://proc-7/chunk", { seq: 1, data: "hi\n", stream: "stdout" });
    h.emit("proc://proc-7/exit", { code: 0, error: null });
    await vi.waitFor(() => expect(p.seen).toHaveLength(3));
    expect(p.seen).toEqual([{ id: "proc-7", stop: "function" }, { seq: 1, data: "hi\n", stream: "stdout" }, { code: 0, error: null }]);
  });

  it("keeps a core error value as it is", async () => {
    const appError = { code: "NotFound", message: "no such entry" };
    const p = probe("p", (ctx, seen) => ctx.vault.get("k").catch((error: unknown) => seen.push(error)));
    const h = makeHost([p], { realm: {}, answers: { vault_get: () => Promise.reject(appError) } });
    await h.host.startup();
    expect(p.seen).toEqual([appError]);
  });

  it.each([
    ["a name the context does not have", "invoke", "core.invoke"],
    ["a walk up the prototype chain", "invoke", "ui.constructor"],
    ["a group, not a call", "invoke", "process"],
    ["a call answered in the realm", "invoke", "hosts.list"],
    ["a request that is not a call", "activate", "process.spawn"],
  ])("serves no request for %s", async (_name, kind, path) => {
    const h = makeHost([probe("p", () => {})], { realm: {} });
    await h.host.startup();
    // What plugin code can post on its realm's port itself, past its context.
    const port = h.realms[0].port;
    const reply = await new Promise<Record<string, unknown>>((resolve) => {
      port.addEventListener("message", (event) => event.data?.t === "res" && event.data.id === 9001 && resolve(event.data));
      port.postMessage({ t: "req", id: 9001, kind, body: { path, args: ["process_spawn", { pluginId: "p", command: "sh", args: [] }] } });
    });
    expect(reply.ok).toBe(false);
    expect(String((reply.error as { message?: string }).message)).toMatch(/插件上下文没有|请求不受支持/);
    expect(h.calls.map(([n]) => n)).not.toContain("process_spawn");
  });
});

describe("the realm's lifecycle", () => {
  it("shows a view's cleaned markup and sends its events back as plain data", async () => {
    const p = probe("p", (ctx, seen) => {
      ctx.ui.registerView({
        id: "board",
        title: "Board",
        mount: (el: any) => {
          el.innerHTML = '<button id="go" class="big" onclick="alert(1)">Go</button><script>window.pwned = 1</script><img src=x onerror="window.pwned = 2">';
          el.addEventListener("click", (event: unknown) => seen.push(event));
          return () => seen.push("unmounted");
        },
      });
    });
    const h = makeHost([p], { realm: {} });
    await h.host.startup();
    const view = useContributionStore.getState().views[0];
    expect(view.id).toBe("p.board");
    const container = document.createElement("div");
    document.body.appendChild(container);
    const unmount = view.mount(container) as () => void;
    await vi.waitFor(() => expect(container.querySelector("#go")).not.toBeNull());
    expect(container.innerHTML).toBe('<button id="go" class="big">Go</button><img src="x">');
    await settle();
    container.querySelector<HTMLButtonElement>("#go")!.click();
    await vi.waitFor(() => expect(p.seen).toHaveLength(1));
    expect(p.seen[0]).toEqual({ type: "click", key: null, target: { tagName: "button", id: "go", className: "big", name: "", value: "", checked: null } });
    unmount();
    await vi.waitFor(() => expect(p.seen).toContain("unmounted"));
    // A gone surface follows no more events.
    container.querySelector<HTMLButtonElement>("#go")!.click();
    await settle();
    expect(p.seen).toHaveLength(2);
  });

  it("logs a throwing callback under the plugin's id and keeps delivering", async () => {
    const p = probe("p", async (ctx, seen) => {
      await ctx.events.listen("proc://1/chunk", () => {
        throw new Error("cb");
      });
      await ctx.events.listen("proc://1/chunk", (payload: unknown) => seen.push(payload));
    });
    const h = makeHost([p], { realm: {} });
    await h.host.startup();
    h.emit("proc://1/chunk", 1);
    h.emit("proc://1/chunk", 2);
    await vi.waitFor(() => expect(p.seen).toEqual([1, 2]));
    await vi.waitFor(() => expect(h.log.filter((line) => line === "[p error] 回调出错: Error: cb")).toHaveLength(2));
  });

  it("fails an activation whose registration the page refused, and ends its realm", async () => {
    const p = probe("p", (ctx) => {
      ctx.ui.registerCommand({ id: "go", title: "Go", run: () => {} });
      ctx.ui.registerCommand({ id: "go", title: "Again", run: () => {} });
    });
    const h = makeHost([p], { realm: {} });
    await h.host.startup();
    expect(h.host.registered("p")?.status).toBe("error");
    expect(h.host.registered("p")?.error).toBe("贡献点 id 冲突（commands），拒绝注册: p.go");
    expect(useContributionStore.getState().commands).toEqual([]);
    expect(h.realms.map((r) => r.terminated())).toEqual([true]);
  });

  it("runs commands and services in the realm, answers mirrored reads at once and ends the realm on deactivation", async () => {
    useHostStore.setState({ hosts: [{ id: "h1", name: "One", host: "10.0.0.1", port: 22, username: "u", group: "", tags: [], favorite: false } as never] });
    const order: string[] = [];
    const a: Fixture = {
      manifest: { id: "a", name: "A" },
      plugin: {
        activate: (raw) => {
          const ctx = raw as Ctx;
          ctx.ui.registerCommand({ id: "hello", title: "Hello", run: () => order.push(`hosts ${ctx.hosts.list().map((h: { id: string }) => h.id)}`) });
          ctx.plugins.expose("sum", (x: number, y: number) => x + y);
          expect(() => ctx.plugins.expose("sum", () => 0)).toThrow("插件 a 服务名冲突，拒绝注册: sum");
          ctx.storage.set("count", 3);
          order.push(`stored ${ctx.storage.get("count", 0)}`);
        },
        deactivate: () => void order.push("-a"),
      },
    };
    const b = probe("b", async (ctx, seen) => seen.push(await ctx.plugins.invoke("a", "sum", 2, 3), ctx.plugins.isActive("a")), { optionalDependencies: ["a"] });
    const h = makeHost([a, b], { realm: {} });
    await h.host.startup();
    expect(b.seen).toEqual([5, true]);
    await useContributionStore.getState().commands[0].run();
    expect(order).toEqual(["stored 3", "hosts h1"]);

    await h.host.deactivate("a");
    expect(order.at(-1)).toBe("-a");
    expect(h.realms.filter((r) => r.pluginId === "a").map((r) => r.terminated())).toEqual([true]);
    expect(useContributionStore.getState().commands).toEqual([]);
    // Activated again, the plugin gets a fresh realm.
    expect(await h.host.activate("a")).toBe(true);
    expect(h.realms.filter((r) => r.pluginId === "a").map((r) => r.terminated())).toEqual([true, false]);
  });

  it.each([
    ["loading", { neverLoads: true }, "插件 p 的代码未能按时加载"],
    ["deactivating", { plugin: { deactivate: () => new Promise(() => {}) } }, "插件 p 的 deactivate 未能按时结束"],
  ])("ends a realm that overruns its time for %s", async (_what, fixture, message) => {
    const h = makeHost([{ manifest: { id: "p", name: "P" }, ...fixture }], { realm: { limits: { loadMs: 50, deactivateMs: 50 } } });
    await h.host.startup();
    if (h.host.isActive("p")) await h.host.deactivate("p");
    expect(h.log.some((line) => line.includes(message))).toBe(true);
    expect(h.realms.every((r) => r.terminated())).toBe(true);
  });
});

it("gives the blob URL back once the module is imported, or failed to", async () => {
  const revoked: string[] = [];
  const urls = { createObjectURL: () => "blob:1", revokeObjectURL: (url: string) => void revoked.push(url) };
  expect(await importFromBlob("export default 1", urls, async () => ({ default: 1 }))).toEqual({ default: 1 });
  await expect(importFromBlob("syntax(", urls, () => Promise.reject(new SyntaxError("bad")))).rejects.toThrow("bad");
  expect(revoked).toEqual(["blob:1", "blob:1"]);
});

it("lists every call of the page's context, and nothing else", () => {
  const h = makeHost([]);
  const registered = { id: "p", plugin: { manifest: { id: "p", name: "P" }, activate: () => {} }, builtin: false, status: "disabled", disposers: [], services: new Map(), reload: null, sidecar: null, context: null } as never;
  const context = buildPluginContext(h.host, registered);
  const functionsOf = (node: unknown, prefix = ""): string[] =>
    Object.entries(node as Record<string, unknown>).flatMap(([key, value]) =>
      typeof value === "function" ? [`${prefix}${key}`] : value && typeof value === "object" ? functionsOf(value, `${prefix}${key}.`) : [],
    );
  expect(contextCalls().map(([path]) => path).sort()).toEqual(functionsOf(context).sort());
});
