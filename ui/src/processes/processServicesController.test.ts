import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { savedHost } from "../connections/testHosts";
import type { FileSession } from "./hostSelection";
import { ProcessServicesController } from "./processServicesController";

type Handler = (args: Record<string, unknown>) => unknown;

// A core whose commands answer through the test's handlers; every call is recorded.
function fakeCore(handlers: Record<string, Handler>) {
  const calls: Array<[string, Record<string, unknown>]> = [];
  const invoke = async <T,>(name: string, args: Record<string, unknown> = {}) => {
    calls.push([name, args]);
    const handler = handlers[name];
    if (!handler) throw `unexpected ${name}`;
    return (await handler(args)) as T;
  };
  return { calls, invoke, names: () => calls.map(([name]) => name) };
}

const online = (sessionId: string): FileSession => ({ status: "online", sessionId });
const settle = () => vi.advanceTimersByTimeAsync(0);

describe("the processes and services controller", () => {
  let controller: ProcessServicesController | undefined;
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    controller?.dispose();
    vi.useRealTimers();
  });

  const make = (handlers: Record<string, Handler>) => {
    const core = fakeCore(handlers);
    controller = new ProcessServicesController({ invoke: core.invoke, describe: (e) => `said: ${String(e)}` });
    return { core, controller };
  };

  it("with no saved host selects nothing and calls nothing", async () => {
    const { core, controller } = make({});
    controller.sync([], {});
    controller.setPolling({ enabled: true, intervalMs: 500 });
    await vi.advanceTimersByTimeAsync(2000);
    expect(controller.store.getState().hostId).toBeNull();
    expect(core.calls).toEqual([]);
  });

  it("selects the first host with a live file session and keeps a chosen host while it is saved", () => {
    const { controller } = make({ connection_session: () => "s2", probe_init_system: () => ({ backend: "sysv", probe: "p" }), list_processes: () => [] });
    const hosts = [savedHost("a"), savedHost("b")];
    controller.sync(hosts, { b: online("s2") });
    expect(controller.store.getState().hostId).toBe("b");
    controller.sync(hosts, {});
    expect(controller.store.getState().hostId).toBe("b");
    controller.sync([savedHost("a")], {});
    expect(controller.store.getState().hostId).toBe("a");
  });

  it("probes up to three times, 500 and 1000 ms apart, and shows the last error", async () => {
    let failures = 0;
    const { core, controller } = make({
      connection_session: () => "s1",
      probe_init_system: () => {
        throw `no answer ${++failures}`;
      },
      list_processes: () => [],
    });
    controller.sync([savedHost("a")], { a: online("s1") });
    await settle();
    expect(failures).toBe(1);
    expect(controller.store.getState().probe.status).toBe("pending");
    await vi.advanceTimersByTimeAsync(499);
    expect(failures).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(failures).toBe(2);
    await vi.advanceTimersByTimeAsync(1000);
    expect(failures).toBe(3);
    expect(controller.store.getState().probe).toMatchObject({ status: "error", error: "said: no answer 3" });
    await vi.advanceTimersByTimeAsync(5000);
    expect(core.names().filter((n) => n === "probe_init_system")).toHaveLength(3);
  });

  it("drops a superseded probe's answer and the lists of a host left behind", async () => {
    const answers: Array<(v: unknown) => void> = [];
    const { controller } = make({
      connection_session: (args) => `${args.hostId}-session`,
      probe_init_system: (args) => new Promise((resolve) => answers.push(() => resolve({ backend: "systemd", probe: `from ${args.sessionId}` }))),
      list_processes: (args) => [{ pid: 1, user: "root", pcpu: 0, pmem: 0, etime: "1", comm: String(args.sessionId), args: "" }],
    });
    const hosts = [savedHost("a"), savedHost("b")];
    controller.sync(hosts, { a: online("sa") });
    await settle();
    controller.choose(hosts[1], online("sb"));
    await settle();
    answers[1]?.(null);
    answers[0]?.(null);
    await settle();
    const state = controller.store.getState();
    expect(state.hostId).toBe("b");
    expect(state.probe.info?.probe).toBe("from b-session");
    expect(state.processes.map((p) => p.comm)).toEqual(["b-session"]);
  });

  it("loads the tab's list with the session connection_session returns and empties it on failure", async () => {
    let fail = false;
    const { core, controller } = make({
      connection_session: () => "fresh",
      probe_init_system: () => ({ backend: "sysv", probe: "p" }),
      list_processes: () => [],
      list_services: () => (fail ? Promise.reject("svc.list_failed: exit=1 stderr=") : [[{ name: "ssh", description: "", state: "running", kind: "sysv", enabled: "unknown" }], { backend: "systemd", probe: "q" }]),
    });
    controller.sync([savedHost("a")], { a: online("stale") });
    controller.setTab("services");
    await settle();
    expect(core.calls.find(([n]) => n === "list_services")?.[1]).toEqual({ sessionId: "fresh" });
    expect(controller.store.getState().services).toHaveLength(1);
    expect(controller.store.getState().probe.info?.backend).toBe("systemd");
    fail = true;
    controller.refresh();
    await settle();
    expect(controller.store.getState().services).toEqual([]);
    expect(controller.store.getState().errors.services).toBe("said: svc.list_failed: exit=1 stderr=");
  });

  it("polls the current tab without starting a load while one is still running", async () => {
    const pending: Array<() => void> = [];
    const { core, controller } = make({
      connection_session: () => "s1",
      probe_init_system: () => ({ backend: "sysv", probe: "p" }),
      list_processes: () => new Promise((resolve) => pending.push(() => resolve([]))),
    });
    controller.sync([savedHost("a")], { a: online("s1") });
    controller.setPolling({ enabled: true, intervalMs: 5000 });
    const loads = () => core.names().filter((n) => n === "list_processes").length;
    await vi.advanceTimersByTimeAsync(16_000);
    expect(loads()).toBe(1);
    pending.shift()!();
    await vi.advanceTimersByTimeAsync(4000);
    expect(loads()).toBe(2);
    controller.setPolling({ enabled: false, intervalMs: 5000 });
    pending.shift()!();
    await vi.advanceTimersByTimeAsync(20_000);
    expect(loads()).toBe(2);
  });

  it("loads nothing without an online file session", async () => {
    const { core, controller } = make({ connection_session: () => Promise.reject("not connected"), probe_init_system: () => null });
    controller.sync([savedHost("a")], { a: { status: "connecting", sessionId: "s1" } });
    controller.setPolling({ enabled: true, intervalMs: 500 });
    await vi.advanceTimersByTimeAsync(3000);
    expect(core.names().some((n) => n.startsWith("list_"))).toBe(false);
    expect(controller.store.getState().probe.status).toBe("error");
  });
});
