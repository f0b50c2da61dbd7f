import { beforeEach, describe, expect, it } from "vitest";

import { emptyWorkspace, useWorkspaceStore } from "../stores/workspaceStore";
import { PaneBackends } from "./paneBackends";

const snapshot = {
  hostId: "h1",
  panes: [
    { id: "other", backendId: "ch-0", sshSessionId: "s-1", status: "online" },
    { id: "PANE", backendId: "ch-1", sshSessionId: "s-1", status: "online" },
  ],
};

describe("an SSH pane's backend", () => {
  let calls: string[];
  let releaseMirror: () => void;
  let backends: PaneBackends;
  let paneId: string;
  beforeEach(() => {
    calls = [];
    useWorkspaceStore.getState().adopt(emptyWorkspace());
    paneId = useWorkspaceStore.getState().openTab({ kind: "ssh", hostId: "h1" }, "h1").paneId;
    const invoke = async <T,>(name: string, args?: Record<string, unknown>) => {
      calls.push(name);
      if (name !== "connection_pane") return null as T;
      expect(args).toEqual({ paneId, hostId: "h1" });
      return { ...snapshot, panes: snapshot.panes.map((p) => (p.id === "PANE" ? { ...p, id: paneId } : p)) } as T;
    };
    const mirror = new Promise<void>((r) => (releaseMirror = r));
    backends = new PaneBackends(invoke, { mirrorSettled: () => mirror });
    backends.releaseSshPanes();
  });

  it("is asked for only after the mirror that names the pane went out", async () => {
    const created = backends.ensure(paneId, 100, 30);
    await new Promise((r) => setTimeout(r, 0));
    expect(calls).toEqual([]);
    releaseMirror();
    await expect(created).resolves.toBe("ch-1");
    expect(calls).toEqual(["connection_pane"]);
  });

  it("takes its channel and session from its own entry of the host's snapshot", async () => {
    releaseMirror();
    await backends.ensure(paneId);
    const pane = useWorkspaceStore.getState().panes[paneId];
    expect([pane.backendId, pane.sshSessionId, pane.status]).toEqual(["ch-1", "s-1", "online"]);
    // A second request finds the backend without asking the core again.
    await expect(backends.ensure(paneId)).resolves.toBe("ch-1");
    expect(calls).toEqual(["connection_pane"]);
  });
});
