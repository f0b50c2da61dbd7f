// The health monitor of saved hosts: while `healthMonitor.enabled` is on, every saved host's
// port is probed each interval; a host is down after `failureThreshold` failures in a row and
// up again at its first answer. The user hears of both through system notifications, at most
// one per host per cooldown, so a host that flaps does not flood the desktop.
import type { HostProfile, Settings } from "../config/defaults";
import { probeReason } from "./probeReason";

export type HealthSettings = Settings["healthMonitor"];

export interface ProbeAnswer {
  ok: boolean;
  latencyMs?: number;
  error?: string;
}

export interface HealthDeps {
  hosts(): readonly HostProfile[];
  settings(): HealthSettings;
  probe(host: HostProfile): Promise<ProbeAnswer>;
  notify(change: HealthChange): void;
  clock: HealthClock;
}

// Time as the monitor sees it; tests step it by hand.
export interface HealthClock {
  now(): number;
  // Runs `run` after `ms`; the returned function cancels it.
  after(ms: number, run: () => void): () => void;
}

export const systemClock: HealthClock = {
  now: () => Date.now(),
  after: (ms, run) => {
    const timer = setTimeout(run, ms);
    return () => clearTimeout(timer);
  },
};

export interface HealthChange {
  kind: "down" | "recovered";
  host: HostProfile;
  failures: number;
  answer: ProbeAnswer;
}

interface HostHealth {
  failures: number;
  down: boolean;
  lastNotifiedAt: number | null;
}

// Probes in flight at once; a pass over many hosts must not open hundreds of sockets together.
const PARALLEL_PROBES = 12;

export class HealthMonitor {
  private readonly health = new Map<string, HostHealth>();
  private cancelTimer: (() => void) | undefined;
  private running = false;
  private passing: Promise<void> | null = null;

  constructor(private readonly deps: HealthDeps) {}

  // Follows the settings: started when enabled, stopped when not, the next pass rescheduled
  // when the interval changes.
  apply(): void {
    const enabled = this.deps.settings().enabled;
    if (enabled && !this.running) {
      this.running = true;
      this.schedule(0);
    } else if (!enabled && this.running) this.stop();
    else if (enabled && !this.passing) this.schedule(this.deps.settings().intervalMs);
  }

  stop(): void {
    this.running = false;
    this.cancelTimer?.();
    this.cancelTimer = undefined;
    this.health.clear();
  }

  isDown = (hostId: string) => this.health.get(hostId)?.down === true;

  private schedule(delayMs: number): void {
    this.cancelTimer?.();
    this.cancelTimer = this.deps.clock.after(delayMs, () => void this.pass());
  }

  // One pass over the saved hosts; the next starts an interval after this one ended, so
  // passes never overlap when probes are slow.
  private async pass(): Promise<void> {
    if (!this.running) return;
    this.passing = this.probeAll();
    await this.passing;
    this.passing = null;
    if (this.running) this.schedule(this.deps.settings().intervalMs);
  }

  private async probeAll(): Promise<void> {
    const hosts = this.deps.hosts().filter((h) => h.host && h.port);
    for (const id of [...this.health.keys()]) if (!hosts.some((h) => h.id === id)) this.health.delete(id);
    const queue = [...hosts];
    const worker = async () => {
      for (let host = queue.shift(); host; host = queue.shift()) {
        const answer = await this.deps.probe(host).catch((): ProbeAnswer => ({ ok: false, error: "probe-error" }));
        if (this.running) this.record(host, answer);
      }
    };
    await Promise.all(Array.from({ length: Math.min(PARALLEL_PROBES, queue.length) }, worker));
  }

  private record(host: HostProfile, answer: ProbeAnswer): void {
    const settings = this.deps.settings();
    // A host deleted while its probe ran is not brought back.
    if (!this.deps.hosts().some((h) => h.id === host.id)) return;
    const health = this.health.get(host.id) ?? { failures: 0, down: false, lastNotifiedAt: null };
    this.health.set(host.id, health);
    if (answer.ok) {
      const failures = health.failures;
      health.failures = 0;
      if (!health.down) return;
      health.down = false;
      if (settings.notifyOnRecovery) this.tell(health, { kind: "recovered", host, failures, answer }, settings);
      return;
    }
    health.failures++;
    if (health.down || health.failures < settings.failureThreshold) return;
    health.down = true;
    if (settings.notifyOnDown) this.tell(health, { kind: "down", host, failures: health.failures, answer }, settings);
  }

  private tell(health: HostHealth, change: HealthChange, settings: HealthSettings): void {
    const now = this.deps.clock.now();
    if (health.lastNotifiedAt !== null && now - health.lastNotifiedAt < settings.cooldownMs) return;
    health.lastNotifiedAt = now;
    this.deps.notify(change);
  }
}

type Translate = (key: string, values?: Record<string, unknown>) => string;

// The notification's title and body in the interface language.
export function healthNotice(change: HealthChange, t: Translate): { title: string; body: string } {
  const { host, answer } = change;
  const values = { name: host.name || host.host, address: `${host.host}:${host.port}`, count: change.failures, error: probeReason(answer.error, t), ms: answer.latencyMs ?? 0 };
  return change.kind === "down"
    ? { title: t("health.down.title", values), body: t("health.down.body", values) }
    : { title: t("health.recovered.title", values), body: t("health.recovered.body", values) };
}
