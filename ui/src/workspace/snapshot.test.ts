import { describe, expect, it } from "vitest";

import type { HostProfile } from "../config/defaults";
import { emptyWorkspace, type WorkspaceState } from "./model";
import { buildSnapshot } from "./snapshot";
import type { PaneNode } from "./tree";

const leaf = (paneId: string): PaneNode => ({ type: "leaf", paneId });
const row = (a: PaneNode, b: PaneNode): PaneNode => ({ type: "split", direction: "row", ratio: 0.3, a, b });
const saved = [{ id: "kept" }] as HostProfile[];

function workspace(): WorkspaceState {
  return {
    ...emptyWorkspace(),
    spaces: [
      { id: "s1", name: "One" },
      { id: "s2", name: "Two" },
    ],
    activeSpaceId: "s2",
    activeTabId: "t2",
    panes: {
      gone: { id: "gone", kind: "ssh", hostId: "deleted", historyId: "h-gone" },
      web: { id: "web", kind: "preview", preview: { url: "https://x" } },
      bare: { id: "bare", kind: "serial" },
      ssh: { id: "ssh", kind: "ssh", hostId: "kept", historyId: "h-ssh" },
      only: { id: "only", kind: "ssh", hostId: "deleted" },
    },
    tabs: [
      { id: "t1", title: "dropped", kind: "ssh", root: leaf("only"), activePaneId: "only", spaceId: "s1" },
      { id: "t2", title: "mixed", kind: "ssh", root: row(row(leaf("gone"), leaf("web")), row(leaf("bare"), leaf("ssh"))), activePaneId: "ssh", spaceId: "s2" },
    ],
  } as WorkspaceState;
}

describe("the workspace snapshot", () => {
  it("stores each tab's tree the way a saved layout does, without hosts no longer saved", () => {
    const snapshot = buildSnapshot(workspace(), saved, 7)!;
    expect(snapshot.tabs).toEqual([
      {
        title: "mixed",
        kind: "local",
        root: { type: "split", direction: "row", ratio: 0.3, a: { type: "leaf", source: { kind: "local" } }, b: { type: "leaf", source: { kind: "ssh", hostId: "kept" } } },
        activePaneId: "ssh",
        historyIds: ["bare", "h-ssh"],
        activePaneIndex: 1,
        spaceIndex: 0,
      },
    ]);
    expect(snapshot).toMatchObject({ spaces: [{ name: "Two" }], activeSpaceIndex: 0, activeTabId: "t2", activeTabIndex: 0, hostIds: ["kept"], updatedAt: 7 });
  });

  it("is null when no tab keeps a pane", () => {
    expect(buildSnapshot(workspace(), [])!.tabs).toMatchObject([{ historyIds: ["bare"], activePaneIndex: 0 }]);
    const ws = workspace();
    ws.tabs = [ws.tabs[0]];
    expect(buildSnapshot(ws, saved)).toBeNull();
  });
});
