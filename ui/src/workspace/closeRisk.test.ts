import { describe, expect, it } from "vitest";

import { emptyWorkspace, type WorkspaceState } from "../stores/workspaceStore";
import { forgetShellCommand, paneCloseRisk, reportShellCommand, spaceCloseRisk, tabCloseRisk, useCommandStates } from "./closeRisk";
import { leaf } from "./tree";

// Space s1: t1 = p1|p2, t2 = p3; space s2: t3 = p4.
function fixture(status: Record<string, "online" | "connecting" | "exited" | "offline">): WorkspaceState {
  const ws = emptyWorkspace();
  for (const [id, st] of Object.entries(status)) ws.panes[id] = { id, kind: "local", status: st };
  ws.tabs = [
    { id: "t1", spaceId: "s1", title: "", root: { type: "split", direction: "row", ratio: 0.5, a: leaf("p1"), b: leaf("p2") }, activePaneId: "p1" },
    { id: "t2", spaceId: "s1", title: "", root: leaf("p3"), activePaneId: "p3" },
    { id: "t3", spaceId: "s2", title: "", root: leaf("p4"), activePaneId: "p4" },
  ];
  return ws;
}

describe("close risk over tabs and spaces", () => {
  it.each<[string, Record<string, "online" | "connecting" | "exited" | "offline">, Array<[string, boolean]>, string, string, { risk: string; count: number }]>([
    ["exited panes close at once", { p1: "exited", p2: "offline", p3: "exited", p4: "online" }, [], "none", "none", { risk: "none", count: 0 }],
    ["a live pane without marks is unknown", { p1: "exited", p2: "connecting", p3: "online", p4: "online" }, [], "unknown", "none", { risk: "unknown", count: 2 }],
    ["marks with no command are safe", { p1: "online", p2: "online", p3: "online", p4: "online" }, [["p1", false], ["p2", false], ["p3", false]], "none", "none", { risk: "none", count: 0 }],
    ["one running command outranks unknown", { p1: "online", p2: "online", p3: "online", p4: "online" }, [["p1", false], ["p2", true]], "running", "none", { risk: "running", count: 2 }],
    ["a finished shell's marks do not matter", { p1: "exited", p2: "exited", p3: "online", p4: "online" }, [["p1", true], ["p3", false]], "none", "none", { risk: "none", count: 0 }],
  ])("%s", (_, status, marks, t1, p1, s1) => {
    const ws = fixture(status);
    const states = new Map(marks);
    expect(tabCloseRisk(ws, "t1", states)).toBe(t1);
    expect(paneCloseRisk(ws, "p1", states)).toBe(p1);
    expect(spaceCloseRisk(ws, "s1", states)).toEqual(s1);
  });

  it("unknown ids carry no risk", () => {
    const ws = fixture({ p1: "online" });
    expect([paneCloseRisk(ws, "nope"), tabCloseRisk(ws, "nope"), spaceCloseRisk(ws, "nope")]).toEqual(["none", "none", { risk: "none", count: 0 }]);
  });
});

describe("commands reported by the terminals", () => {
  it("reach the risk through the store until the pane is forgotten", () => {
    const ws = fixture({ p1: "online", p2: "exited", p3: "exited", p4: "exited" });
    const seen: Array<Record<string, boolean>> = [];
    const unsubscribe = useCommandStates.subscribe((s) => seen.push(s.running));
    reportShellCommand("p1", true);
    reportShellCommand("p1", true); // no change, no update
    expect(paneCloseRisk(ws, "p1")).toBe("running");
    reportShellCommand("p1", false);
    expect(paneCloseRisk(ws, "p1")).toBe("none");
    forgetShellCommand("p1");
    expect(paneCloseRisk(ws, "p1")).toBe("unknown");
    unsubscribe();
    expect(seen).toEqual([{ p1: true }, { p1: false }, {}]);
  });
});
