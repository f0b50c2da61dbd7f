import { beforeEach, describe, expect, it } from "vitest";

import { useMonitorStore } from "../stores/liveStores";
import { useMonitorPinStore } from "../stores/monitorPinStore";
import { applyMonitorReport } from "./monitorReports";

const report = (hostId: string, revision: number, status: string | null) => ({
  hostId,
  generation: 1,
  revision,
  latencyMs: null,
  entry: status === null ? null : { metrics: { status }, activeSessionId: null, history: null },
});

describe("monitor reports", () => {
  beforeEach(() => {
    useMonitorStore.setState(useMonitorStore.getInitialState(), true);
    useMonitorPinStore.setState(useMonitorPinStore.getInitialState(), true);
    for (const id of ["a", "b", "c"]) useMonitorPinStore.getState().pin(id);
  });

  it("keeps the newest report per host and unpins hosts that went offline or away", () => {
    expect(applyMonitorReport(report("a", 5, "ready"))).toBe(true);
    expect(applyMonitorReport(report("a", 4, "offline"))).toBe(false);
    expect(useMonitorPinStore.getState().pinnedHostIds).toEqual(["a", "b", "c"]);
    expect(applyMonitorReport(report("b", 6, "offline"))).toBe(true);
    expect(applyMonitorReport(report("c", 7, null))).toBe(true);
    expect(useMonitorPinStore.getState().pinnedHostIds).toEqual(["a"]);
    expect(useMonitorStore.getState().byId.a.revision).toBe(5);
    expect(applyMonitorReport({ revision: 9 })).toBe(false);
  });
});
