// The silent update checks: once after the first render and on the background timer. At
// most one check runs at a time, and at most one timer exists; the timer starts again
// whenever its switch or period changes.
import type { Core } from "../bridge";
import { t } from "../i18n";
import { getSettings, useSettingsStore } from "../stores/settingsStore";
import { useToastStore } from "../stores/toastStore";
import { backgroundPeriodMs, silentChecksEnabled, versionToAnnounce, type UpdateInfo, type UpdateSettings } from "./updateModel";
import { useUpdateSourceStore } from "./updateSource";

export const UPDATE_NOTICE_MS = 8000;

export interface Timers {
  setInterval(fn: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
  now(): number;
}

const browserTimers: Timers = {
  setInterval: (fn, ms) => setInterval(fn, ms),
  clearInterval: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
  now: () => Date.now(),
};

export function setUpdateSettings(patch: Partial<UpdateSettings>): void {
  useSettingsStore.getState().set("update", { ...getSettings().update, ...patch });
}

export class UpdateChecks {
  private timer: unknown = null;
  private running: Promise<void> | null = null;
  private unsubscribe: (() => void) | null = null;

  constructor(
    private readonly core: Core,
    private readonly timers: Timers = browserTimers,
  ) {}

  // After the first render: one silent check, then the timer follows the settings.
  start(): void {
    void this.silentCheck();
    this.restartTimer(getSettings().update);
    this.unsubscribe = useSettingsStore.subscribe((s, prev) => {
      const now = s.settings.update;
      const before = prev.settings.update;
      if (now.backgroundCheck !== before.backgroundCheck || now.backgroundCheckHours !== before.backgroundCheckHours) this.restartTimer(now);
    });
  }

  dispose(): void {
    this.unsubscribe?.();
    this.unsubscribe = null;
    this.stopTimer();
  }

  silentCheck(): Promise<void> {
    if (!useUpdateSourceStore.getState().endpoint || !silentChecksEnabled(getSettings().update)) return Promise.resolve();
    this.running ??= this.check().finally(() => {
      this.running = null;
    });
    return this.running;
  }

  private async check(): Promise<void> {
    let reply: UpdateInfo | null;
    try {
      reply = (await this.core.invoke<UpdateInfo | null>("update_check")) ?? null;
    } catch {
      return;
    }
    setUpdateSettings({ lastCheckAt: this.timers.now() });
    const version = versionToAnnounce(reply, getSettings().update.lastSeenVersion);
    if (version === null) return;
    useToastStore.getState().show({ kind: "info", title: t("update.notice.title", { version }), description: t("update.notice.body"), duration: UPDATE_NOTICE_MS });
  }

  private restartTimer(update: UpdateSettings): void {
    this.stopTimer();
    if (!update.backgroundCheck) return;
    this.timer = this.timers.setInterval(() => void this.silentCheck(), backgroundPeriodMs(update.backgroundCheckHours));
  }

  private stopTimer(): void {
    if (this.timer !== null) this.timers.clearInterval(this.timer);
    this.timer = null;
  }
}
