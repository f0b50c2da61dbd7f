import { describe, expect, it } from "vitest";

import { snapshotChange } from "./connectionNotices";

const snap = (terminal: string, more: Record<string, unknown> = {}, failures = 0, file = "offline") => ({
  hostId: "h",
  terminal: { sessionId: "", status: terminal, error: null },
  file: { sessionId: "", status: file, error: null },
  settled: true,
  automatic: false,
  attempt: 1,
  result: { failures: Array.from({ length: failures }, () => ({ kind: "terminal", name: null, error: { code: "ssh.connect_failed_or_timeout" } })) },
  ...more,
});

describe("a connection snapshot read against the one before it", () => {
  it.each([
    ["an automatic reconnection after the terminal dropped", snap("online", { automatic: true }), snap("connecting"), true, "reconnected"],
    ["the first snapshot of an automatic reconnection", snap("online", { automatic: true }), undefined, true, "reconnected"],
    ["a terminal that stayed online through an automatic pass", snap("online", { automatic: true }), snap("online"), false, null],
    ["an automatic pass still in progress", snap("online", { automatic: true, settled: false }), snap("offline"), true, null],
    ["a connect the user asked for", snap("online"), snap("offline"), true, null],
    ["the fourth failing automatic attempt", snap("offline", { automatic: true, attempt: 4 }, 1), snap("offline"), false, "reconnectFailed"],
    ["the third failing automatic attempt", snap("offline", { automatic: true, attempt: 3 }, 1), snap("offline"), false, null],
    ["the fifth failing automatic attempt", snap("offline", { automatic: true, attempt: 5 }, 1), snap("offline"), false, null],
    ["a fourth failing attempt nobody started automatically", snap("offline", { attempt: 4 }, 1), snap("offline"), false, null],
    ["a file session coming online", snap("offline", {}, 0, "online"), snap("offline"), true, null],
  ])("%s", (_, snapshot, previous, cameOnline, notice) => {
    expect(snapshotChange(snapshot, previous)).toEqual({ cameOnline, notice });
  });
});
