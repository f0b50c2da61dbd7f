import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { SystemProxySnapshot } from "./effectiveProxy";
import { POLL_INTERVAL_MS, SETTLE_MS, SystemProxyTracker } from "./systemProxyTracker";

const on = (port: number): SystemProxySnapshot => ({ http: { kind: "http", host: "p", port }, https: null, socks: null, enabled: true });
const off: SystemProxySnapshot = { http: null, https: null, socks: null, enabled: false };

describe("system proxy tracking", () => {
  let saved: string;
  let answers: Array<unknown>;
  let asked: number;
  let push: (payload: unknown) => void;
  let changes: Array<[string | null, string | null, string]>;
  let tracker: SystemProxyTracker;
  const fp = (s: SystemProxySnapshot | null) => (s?.enabled ? `:${s.http?.port}` : "off");

  beforeEach(async () => {
    vi.useFakeTimers();
    saved = "on:http:p:1";
    answers = [on(1)];
    asked = 0;
    changes = [];
    tracker = new SystemProxyTracker({
      ask: () => {
        asked++;
        const answer = answers.shift();
        return answer instanceof Error ? Promise.reject(answer) : Promise.resolve(answer ?? null);
      },
      listen: async (callback) => {
        push = callback;
        return () => {};
      },
      savedFingerprint: () => saved,
      saveFingerprint: (f) => (saved = f),
      changed: (before, after, old) => changes.push([fp(before), fp(after), old]),
    });
    await tracker.start();
  });
  afterEach(() => {
    tracker.stop();
    vi.useRealTimers();
  });

  it("applies the last of a burst once, 400 ms after it, and reports only real changes", async () => {
    await vi.advanceTimersByTimeAsync(SETTLE_MS);
    expect(changes).toEqual([]);
    push(on(2));
    await vi.advanceTimersByTimeAsync(SETTLE_MS - 1);
    push(off);
    await vi.advanceTimersByTimeAsync(SETTLE_MS - 1);
    expect(changes).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(changes).toEqual([[":1", "off", "on:http:p:1"]]);
    expect(saved).toBe("off");
    push(off);
    await vi.advanceTimersByTimeAsync(SETTLE_MS);
    expect(changes).toHaveLength(1);
  });

  it("stores a different fingerprint at the first application without reporting it", async () => {
    tracker.stop();
    saved = "off";
    answers = [on(7)];
    tracker = new SystemProxyTracker({
      ask: async () => answers.shift() ?? null,
      listen: async () => () => {},
      savedFingerprint: () => saved,
      saveFingerprint: (f) => (saved = f),
      changed: () => changes.push(["", "", ""]),
    });
    await tracker.start();
    await vi.advanceTimersByTimeAsync(SETTLE_MS);
    expect(saved).toBe("on:http:p:7");
    expect(changes).toEqual([]);
  });

  it("keeps a pushed snapshot over the answer to an ask sent before it", async () => {
    tracker.stop();
    saved = "off";
    let answer: (reply: unknown) => void = () => {};
    tracker = new SystemProxyTracker({
      ask: () => new Promise((resolve) => (answer = resolve)),
      listen: async (callback) => {
        push = callback;
        return () => {};
      },
      savedFingerprint: () => saved,
      saveFingerprint: (f) => (saved = f),
      changed: () => {},
    });
    await tracker.start();
    push(on(9));
    answer(off);
    await vi.advanceTimersByTimeAsync(SETTLE_MS);
    expect(tracker.snapshot()).toEqual(on(9));
    expect(saved).toBe("on:http:p:9");
  });

  it("asks again 30 s after each answer and counts a failed ask as no proxy", async () => {
    answers.push(new Error("down"));
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS - 1);
    expect(asked).toBe(1);
    await vi.advanceTimersByTimeAsync(1 + SETTLE_MS);
    expect(asked).toBe(2);
    expect(changes).toEqual([[":1", "off", "on:http:p:1"]]);
  });
});
