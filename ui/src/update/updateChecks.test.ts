import { afterEach, beforeEach, describe, expect, it } from "vitest";

import "../i18n";
import { coreOver } from "../bridge/core";
import { defaultSettings } from "../config/defaults";
import { getSettings, useSettingsStore } from "../stores/settingsStore";
import { useToastStore } from "../stores/toastStore";
import { setUpdateSettings, UpdateChecks, type Timers } from "./updateChecks";
import { useUpdateSourceStore } from "./updateSource";

class FakeTimers implements Timers {
  intervals = new Map<number, { fn: () => void; ms: number }>();
  private next = 1;
  setInterval(fn: () => void, ms: number) {
    const id = this.next++;
    this.intervals.set(id, { fn, ms });
    return id;
  }
  clearInterval(handle: unknown) {
    this.intervals.delete(handle as number);
  }
  now() {
    return 1_700_000_000_000;
  }
}

const HOUR = 3600 * 1000;
const settle = async () => {
  for (let i = 0; i < 6; i++) await Promise.resolve();
};

describe("silent update checks", () => {
  let calls: number;
  let reply: unknown;
  let timers: FakeTimers;
  let checks: UpdateChecks;

  beforeEach(() => {
    useSettingsStore.setState({ settings: defaultSettings() as never });
    useToastStore.setState({ toasts: [] });
    useUpdateSourceStore.getState().set("https://updates.example/latest.json");
    calls = 0;
    reply = { version: "0.9.0", currentVersion: "0.8.1", pubDate: null, notes: null };
    timers = new FakeTimers();
    checks = new UpdateChecks(
      coreOver(async <T,>(name: string) => {
        if (name === "update_check") calls++;
        return reply as T;
      }),
      timers,
    );
  });
  afterEach(() => checks.dispose());

  it("checks after start when either switch is on and the build names a server, and records the time", async () => {
    const server = "https://updates.example/latest.json";
    const cases: Array<[boolean, boolean, string, number]> = [
      [false, false, server, 0],
      [false, true, server, 1],
      [true, false, server, 1],
      [true, true, "", 0],
    ];
    for (const [autoCheck, backgroundCheck, endpoint, expected] of cases) {
      useUpdateSourceStore.getState().set(endpoint);
      setUpdateSettings({ autoCheck, backgroundCheck, lastCheckAt: null });
      calls = 0;
      checks.dispose();
      checks.start();
      await settle();
      expect(calls, `auto ${autoCheck}, background ${backgroundCheck}, server "${endpoint}"`).toBe(expected);
      expect(getSettings().update.lastCheckAt).toBe(expected ? timers.now() : null);
    }
  });

  it("announces a new version for 8 s, but not the skipped one, and runs one check at a time", async () => {
    await Promise.all([checks.silentCheck(), checks.silentCheck()]);
    expect(calls).toBe(1);
    expect(useToastStore.getState().toasts.map((t) => [t.title, t.duration])).toEqual([["发现新版本 v0.9.0", 8000]]);
    setUpdateSettings({ lastSeenVersion: "0.9.0" });
    await checks.silentCheck();
    expect(calls).toBe(2);
    expect(useToastStore.getState().toasts).toHaveLength(1);
    reply = null;
    await checks.silentCheck();
    expect(useToastStore.getState().toasts).toHaveLength(1);
  });

  it("keeps one timer, restarted with the new period when the interval or switch changes", async () => {
    checks.start();
    await settle();
    expect([...timers.intervals.values()].map((t) => t.ms)).toEqual([6 * HOUR]);
    setUpdateSettings({ backgroundCheckHours: 12 });
    expect([...timers.intervals.values()].map((t) => t.ms)).toEqual([12 * HOUR]);
    [...timers.intervals.values()][0].fn();
    await settle();
    expect(calls).toBe(2);
    setUpdateSettings({ backgroundCheck: false });
    expect(timers.intervals.size).toBe(0);
    setUpdateSettings({ backgroundCheck: true });
    checks.dispose();
    expect(timers.intervals.size).toBe(0);
  });
});
