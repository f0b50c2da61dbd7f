import { describe, expect, it } from "vitest";

import { ConnectionNotices, type SnapshotChange } from "./connectionNotices";

type Step = { terminal: string; file?: string; settled?: boolean; automatic?: boolean; attempt?: number; failures?: number };

const snapshot = (s: Step) => ({
  hostId: "h",
  terminal: { sessionId: "", status: s.terminal, error: null },
  file: { sessionId: "", status: s.file ?? "offline", error: null },
  settled: s.settled ?? true,
  automatic: s.automatic ?? false,
  attempt: s.attempt ?? 1,
  result: { failures: Array.from({ length: s.failures ?? 0 }, () => ({ kind: "terminal", name: null, error: { code: "ssh.connect_failed_or_timeout" } })) },
});

const notices = (steps: Step[]) => {
  const reader = new ConnectionNotices();
  return steps.map((s) => reader.apply("h", snapshot(s)).notice);
};

const online: Step = { terminal: "online" };
const connecting: Step = { terminal: "connecting", settled: false };
// The pass's second transport connects while the terminal is already back.
const fileConnecting: Step = { terminal: "online", file: "connecting", settled: false };
const reconnected: Step = { terminal: "online", automatic: true };
const failing = (attempt: number): Step => ({ terminal: "offline", automatic: true, attempt, failures: 1 });

describe("the notices of a host's automatic reconnection", () => {
  it.each<[string, Step[], Array<SnapshotChange["notice"]>]>([
    ["a dropped session taken up again in the same pass", [online, connecting, fileConnecting, reconnected], [null, null, null, "reconnected"]],
    ["a reconnection after failing attempts", [online, failing(1), connecting, fileConnecting, reconnected], [null, null, null, null, "reconnected"]],
    ["an automatic pass that never saw the terminal down", [online, fileConnecting, reconnected], [null, null, null]],
    ["a first connect the user asked for", [connecting, online], [null, null]],
    ["failing attempts: only the fourth is reported", [online, failing(1), failing(2), failing(3), failing(4), failing(5)], [null, null, null, null, "reconnectFailed", null]],
    ["a fourth failing attempt nobody started automatically", [online, { terminal: "offline", attempt: 4, failures: 1 }], [null, null]],
  ])("%s", (_, steps, expected) => {
    expect(notices(steps)).toEqual(expected);
  });

  it("marks a transport that has just come online, once", () => {
    const reader = new ConnectionNotices();
    const cameOnline = [connecting, fileConnecting, { terminal: "online", file: "online" }, { terminal: "online", file: "online" }].map(
      (s) => reader.apply("h", snapshot(s)).cameOnline,
    );
    expect(cameOnline).toEqual([false, true, true, false]);
  });
});
