// @vitest-environment node
import { createConnection, createServer, type Server } from "node:net";
import { afterEach, describe, expect, it } from "vitest";

import { savedHost } from "../connections/testHosts";
import { t } from "../i18n";
import { HealthMonitor, healthNotice, type HealthChange, type HealthClock, type HealthSettings, type ProbeAnswer } from "./healthMonitor";

// A clock the test steps: each pass schedules the next, and `pass()` runs it once it is due.
class StepClock implements HealthClock {
  time = 0;
  private due: { at: number; run: () => void } | null = null;
  private waiting: (() => void) | null = null;
  now = () => this.time;
  after(ms: number, run: () => void) {
    const entry = { at: this.time + ms, run };
    this.due = entry;
    this.waiting?.();
    return () => {
      if (this.due === entry) this.due = null;
    };
  }
  pending = () => (this.due ? this.due.at - this.time : null);
  // Runs the scheduled pass and resolves when it has scheduled the next one.
  async pass(): Promise<void> {
    const due = this.due;
    if (!due) throw new Error("no pass scheduled");
    this.due = null;
    this.time = due.at;
    const next = new Promise<void>((resolve) => (this.waiting = resolve));
    due.run();
    await next;
    this.waiting = null;
  }
}

const settings = (patch: Partial<HealthSettings> = {}): HealthSettings => ({
  enabled: true,
  intervalMs: 10_000,
  failureThreshold: 2,
  notifyOnDown: true,
  notifyOnRecovery: true,
  cooldownMs: 60_000,
  ...patch,
});

// The real thing in small: a TCP connect with a time limit, as host_probe does it.
const tcpProbe = (port: number) => (): Promise<ProbeAnswer> =>
  new Promise((resolve) => {
    const started = Date.now();
    const socket = createConnection({ host: "127.0.0.1", port, timeout: 5000 });
    const done = (answer: ProbeAnswer) => {
      socket.destroy();
      resolve(answer);
    };
    socket.once("connect", () => done({ ok: true, latencyMs: Date.now() - started }));
    socket.once("timeout", () => done({ ok: false, error: "timeout" }));
    socket.once("error", (error: NodeJS.ErrnoException) => done({ ok: false, error: error.code ?? "error" }));
  });

const listen = (server: Server, port = 0) => new Promise<number>((resolve) => server.listen(port, "127.0.0.1", () => resolve((server.address() as { port: number }).port)));
const close = (server: Server) => new Promise<void>((resolve) => server.close(() => resolve()));

describe("the health monitor of saved hosts", () => {
  let server: Server | null = null;
  afterEach(async () => {
    if (server?.listening) await close(server);
  });

  it("tells of a port that closes and opens again once per cooldown", async () => {
    server = createServer((socket) => socket.destroy());
    const port = await listen(server);
    const clock = new StepClock();
    const told: string[] = [];
    const host = savedHost("web", { host: "127.0.0.1", port });
    const monitor = new HealthMonitor({
      hosts: () => [host],
      settings: () => settings(),
      probe: tcpProbe(port),
      notify: (change) => told.push(`${change.kind}@${clock.time}`),
      clock,
    });
    monitor.apply();
    expect(clock.pending()).toBe(0);
    const passes = async (n: number) => {
      for (let i = 0; i < n; i++) await clock.pass();
    };

    await passes(1); // t=0, open
    await close(server);
    await passes(1); // t=10s, first failure: not yet down
    expect(monitor.isDown("web")).toBe(false);
    await passes(2); // t=20s down, t=30s still down
    expect(told).toEqual(["down@20000"]);
    await listen(server, port);
    await passes(1); // t=40s up again, inside the cooldown of the down notice
    expect(monitor.isDown("web")).toBe(false);
    await close(server);
    await passes(3); // t=50s, t=60s down again (cooldown), t=70s
    await listen(server, port);
    await passes(1); // t=80s up, a full cooldown after the last notice
    expect(told).toEqual(["down@20000", "recovered@80000"]);
    expect(clock.pending()).toBe(10_000);

    monitor.stop();
    expect(clock.pending()).toBeNull();
  });

  it.each([
    [{ notifyOnDown: false }, ["recovered"]],
    [{ notifyOnRecovery: false }, ["down"]],
    [{ failureThreshold: 3 }, []],
    // Down at once, and back 20 s later: inside the 30 s cooldown, so only the first is told.
    [{ failureThreshold: 1 }, ["down"]],
  ])("with %j tells %j", async (patch, expected) => {
    const answers = [false, false, true];
    const clock = new StepClock();
    const told: string[] = [];
    const monitor = new HealthMonitor({
      hosts: () => [savedHost("db")],
      settings: () => settings({ cooldownMs: 30_000, ...patch }),
      probe: async () => ({ ok: answers.shift() ?? true }),
      notify: (change) => told.push(change.kind),
      clock,
    });
    monitor.apply();
    for (let i = 0; i < 4; i++) await clock.pass();
    expect(told).toEqual(expected);
  });

  it("probes no host without an address, forgets deleted hosts and stops when disabled", async () => {
    let hosts = [savedHost("a"), savedHost("b", { host: "" })];
    let current = settings({ failureThreshold: 1 });
    const probed: string[] = [];
    const told: HealthChange[] = [];
    const clock = new StepClock();
    const monitor = new HealthMonitor({
      hosts: () => hosts,
      settings: () => current,
      probe: async (h) => (probed.push(h.id), { ok: false, error: "refused" }),
      notify: (change) => told.push(change),
      clock,
    });
    monitor.apply();
    await clock.pass();
    expect(probed).toEqual(["a"]);
    expect(healthNotice(told[0], t)).toEqual({ title: "服务器不可达：a", body: "a.example:22 连续 1 次探测失败（连接被拒绝）" });
    hosts = [];
    await clock.pass();
    expect(monitor.isDown("a")).toBe(false);

    current = settings({ enabled: false });
    monitor.apply();
    expect(clock.pending()).toBeNull();
    current = settings({ intervalMs: 20_000 });
    monitor.apply();
    expect(clock.pending()).toBe(0);
  });
});
