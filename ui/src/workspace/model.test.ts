import { describe, expect, it } from "vitest";

import * as m from "./model";
import { insertAt, leaf, setRatioAt, type PaneNode } from "./tree";

const env = (): m.ModelEnv => {
  let n = 0;
  return { spaceName: (k) => `Space ${k}`, now: () => 1, id: () => `id${++n}` };
};
const titles: m.SplitTitles = { local: (id) => ({ title: `local:${id ?? "default"}`, profileId: id ?? "lp0" }), serial: "Serial" };
const row = (a: PaneNode, b: PaneNode, ratio = 0.5): PaneNode => ({ type: "split", direction: "row", ratio, a, b });
const col = (a: PaneNode, b: PaneNode): PaneNode => ({ type: "split", direction: "column", ratio: 0.5, a, b });

// Two spaces; tab t1 holds a row split of p1|p2, tab t2 holds p3 alone, tab t3 (space s2) holds p4.
function fixture(): m.WorkspaceState {
  const pane = (id: string): m.Pane => ({ id, kind: "local", title: id });
  return {
    ...m.emptyWorkspace(),
    spaces: [
      { id: "s1", name: "Space 1" },
      { id: "s2", name: "Work" },
    ],
    activeSpaceId: "s1",
    panes: { p1: pane("p1"), p2: pane("p2"), p3: pane("p3"), p4: pane("p4") },
    tabs: [
      { id: "t1", spaceId: "s1", title: "one", root: row(leaf("p1"), leaf("p2")), activePaneId: "p2" },
      { id: "t2", spaceId: "s1", title: "two", root: leaf("p3"), activePaneId: "p3" },
      { id: "t3", spaceId: "s2", title: "three", root: leaf("p4"), activePaneId: "p4" },
    ],
    activeTabId: "t1",
  };
}
const tab = (s: m.WorkspaceState, id: string) => s.tabs.find((t) => t.id === id);

describe("default space name", () => {
  it.each([
    [[], "Space 1"],
    [["Space 1", "Space 3"], "Space 2"],
    [["Work", "Space 2"], "Space 1"],
    [Array.from({ length: 999 }, (_, i) => `Space ${i + 1}`), "Space 1000"],
  ])("with %j taken gives %s", (taken, expected) => {
    expect(m.defaultSpaceName(taken as string[], (n) => `Space ${n}`)).toBe(expected);
  });
});

describe("tabs and spaces", () => {
  it("making a tab with a stale active space first makes a default-named space", () => {
    const s = { ...fixture(), activeSpaceId: "gone" };
    const r = m.addTab(s, env(), { kind: "local" }, "sh");
    expect(r.state.spaces.map((sp) => sp.name)).toEqual(["Space 1", "Work", "Space 2"]);
    expect(r.state.activeSpaceId).toBe(r.state.spaces[2].id);
    expect(tab(r.state, r.tabId)).toMatchObject({ spaceId: r.state.spaces[2].id, kind: "local", activePaneId: r.paneId });
    expect(r.state.panes[r.paneId]).toMatchObject({ status: "connecting", cols: 80, rows: 24, title: "sh" });
  });

  it("closing the active tab picks the last tab of the same space, never one of another space", () => {
    let s = m.removeTab(fixture(), "t1").state;
    expect(s.activeTabId).toBe("t2");
    expect(Object.keys(s.panes)).toEqual(["p3", "p4"]);
    s = m.removeTab(s, "t2").state;
    expect(s.activeTabId).toBeNull();
  });

  it("closing a space closes its tabs and activates the last space's last tab", () => {
    const r = m.removeSpace(fixture(), "s1");
    expect(r.removed.map((p) => p.id)).toEqual(["p1", "p2", "p3"]);
    expect(r.state.spaces.map((sp) => sp.id)).toEqual(["s2"]);
    expect([r.state.activeSpaceId, r.state.activeTabId]).toEqual(["s2", "t3"]);
  });

  it("ignores unknown ids, out-of-range indexes and blank names", () => {
    const s = fixture();
    expect(m.moveTab(s, 0, 3)).toBe(s);
    expect(m.moveTab(s, 1, 1)).toBe(s);
    expect(m.renameSpace(s, "s1", "   ")).toBe(s);
    expect(m.setActiveSpace(s, "s1")).toBe(s);
    expect(m.moveTabToSpace(s, "t3", "s2")).toBe(s);
    expect(m.setActiveTab(s, "nope")).toBe(s);
    expect(m.splitPane(s, env(), titles, "t1", "p3", "row").paneId).toBe("");
    expect(m.removePane(s, "t2", "p1").state).toBe(s);
  });

  it("marks a space with the liveliest status of its panes", () => {
    const s = fixture();
    const status = (p1?: m.PaneStatus, p3?: m.PaneStatus) => {
      s.panes.p1.status = p1;
      s.panes.p3.status = p3;
      return m.spaceStatus(s, "s1");
    };
    expect([status(), status("exited", undefined), status("offline", "exited"), status("offline", "connecting"), status("online", "connecting")]).toEqual([
      "idle", "idle", "offline", "connecting", "online",
    ]);
    expect(m.spaceStatus(s, "nope")).toBe("idle");
  });

  it("moves tabs in the whole list and between spaces", () => {
    expect(m.moveTab(fixture(), 2, 0).tabs.map((t) => t.id)).toEqual(["t3", "t1", "t2"]);
    const s = m.moveTabToSpace(fixture(), "t2", "s2");
    expect([tab(s, "t2")!.spaceId, s.activeSpaceId, s.activeTabId]).toEqual(["s2", "s2", "t2"]);
    expect(m.setActiveSpace(fixture(), "s2")).toMatchObject({ activeSpaceId: "s2", activeTabId: "t3" });
  });
});

describe("panes", () => {
  it("closing the active pane of a split makes the first pane active; the only pane closes the tab", () => {
    let r = m.removePane(fixture(), "t1", "p2");
    expect(tab(r.state, "t1")).toMatchObject({ root: leaf("p1"), activePaneId: "p1" });
    r = m.removePane(r.state, "t1", "p1");
    expect(r.tabClosed).toBe(true);
    expect(tab(r.state, "t1")).toBeUndefined();
    expect(r.state.activeTabId).toBe("t2");
  });

  it("splits take kind and settings from the source, else from the split pane", () => {
    const s = fixture();
    s.panes.p3 = { id: "p3", kind: "ssh", hostId: "h1", hostName: "db", cols: 120, rows: 40 };
    const same = m.splitPane(s, env(), titles, "t2", "p3", "column");
    expect(same.state.panes[same.paneId]).toMatchObject({ kind: "ssh", hostId: "h1", title: "db", cols: 120, rows: 40, status: "connecting" });
    expect(tab(same.state, "t2")).toMatchObject({ root: col(leaf("p3"), leaf(same.paneId)), activePaneId: same.paneId });
    const local = m.splitPane(s, env(), titles, "t2", "p3", "row", { kind: "local", localProfileId: "lp2" });
    expect(local.state.panes[local.paneId]).toMatchObject({ kind: "local", title: "local:lp2", localProfileId: "lp2" });
    expect(local.state.panes[local.paneId].hostId).toBeUndefined();
    const serial = m.splitPane(s, env(), titles, "t2", "p3", "row", { kind: "serial", serial: { path: "/dev/ttyS0", baudRate: 9600 } });
    expect(serial.state.panes[serial.paneId].title).toBe("/dev/ttyS0 @ 9600");
  });

  it("holds divider ratios between 0.08 and 0.92 and only changes splits", () => {
    const root = row(leaf("p1"), col(leaf("p2"), leaf("p3")));
    expect(setRatioAt(root, "", 0.01)).toMatchObject({ ratio: 0.08 });
    expect(setRatioAt(root, "b", 2)).toMatchObject({ b: { ratio: 0.92 } });
    expect(setRatioAt(root, "a", 0.3)).toBeNull();
    expect(setRatioAt(root, "ba", 0.3)).toBeNull();
    expect(setRatioAt(root, "", 0.5)).toBeNull();
  });
});

describe("moving panes", () => {
  it.each<[string, string, m.MoveTarget, (s: m.WorkspaceState) => void]>([
    ["only pane to another tab removes its tab", "t2", { kind: "tab", tabId: "t1" }, (s) => {
      expect(tab(s, "t2")).toBeUndefined();
      expect(tab(s, "t1")).toMatchObject({ root: row(leaf("p1"), row(leaf("p2"), leaf("p3"))), activePaneId: "p3" });
      expect(s.activeTabId).toBe("t1");
    }],
    ["onto a pane's top edge wraps that pane in a column", "t2", { kind: "pane", tabId: "t1", targetPaneId: "p1", side: "top" }, (s) => {
      expect(tab(s, "t1")!.root).toEqual(row(col(leaf("p3"), leaf("p1")), leaf("p2")));
    }],
    ["to a new tab at an index keeps the source space", "t3", { kind: "newTab", index: 0 }, (s) => {
      expect(s.tabs.map((t) => t.spaceId)).toEqual(["s2", "s1", "s1"]);
      expect(s.tabs[0]).toMatchObject({ title: "p4", root: leaf("p4"), activePaneId: "p4" });
      expect([s.activeTabId, s.activeSpaceId]).toEqual([s.tabs[0].id, "s2"]);
    }],
    ["into another space's tab activates that space", "t3", { kind: "layout", tabId: "t2", path: "", side: "left" }, (s) => {
      expect(tab(s, "t2")!.root).toEqual(row(leaf("p4"), leaf("p3")));
      expect([s.activeTabId, s.activeSpaceId]).toEqual(["t2", "s1"]);
    }],
  ])("%s", (_name, from, target, check) => {
    const paneId = tab(fixture(), from)!.activePaneId;
    check(m.movePane(fixture(), env(), paneId, from, target));
  });

  it("within its own tab to an edge of its parent split leaves no empty split", () => {
    const s = fixture();
    const moved = m.movePane(s, env(), "p2", "t1", { kind: "layout", tabId: "t1", path: "", side: "top" });
    expect(tab(moved, "t1")!.root).toEqual(col(leaf("p2"), leaf("p1")));
    expect(Object.keys(moved.panes)).toHaveLength(4);
  });

  it.each<[string, string, string, m.MoveTarget]>([
    ["onto itself", "p1", "t1", { kind: "pane", tabId: "t1", targetPaneId: "p1", side: "left" }],
    ["to its own tab as a page", "p1", "t1", { kind: "tab", tabId: "t1" }],
    ["to a missing tab", "p1", "t1", { kind: "tab", tabId: "gone" }],
    ["onto a pane of another tab", "p1", "t1", { kind: "pane", tabId: "t2", targetPaneId: "p4", side: "left" }],
    ["from a tab it is not in", "p1", "t2", { kind: "tab", tabId: "t3" }],
    ["onto its own leaf by path", "p2", "t1", { kind: "layout", tabId: "t1", path: "b", side: "left" }],
    ["to a path through a leaf", "p3", "t2", { kind: "layout", tabId: "t1", path: "aa", side: "left" }],
  ])("does nothing %s", (_name, paneId, from, target) => {
    const s = fixture();
    expect(m.movePane(s, env(), paneId, from, target)).toBe(s);
  });
});

describe("insertion", () => {
  it("keeps off-path branches without the moved pane and collapses emptied ones", () => {
    // p3 sits in the off-path branch; moving it beside p2 collapses that branch.
    const root = row(col(leaf("p1"), leaf("p3")), leaf("p2"));
    expect(insertAt(root, "b", "p3", "bottom")).toEqual(row(leaf("p1"), col(leaf("p2"), leaf("p3"))));
    const alone = row(leaf("p3"), leaf("p2"));
    expect(insertAt(alone, "b", "p3", "left")).toEqual(row(leaf("p3"), leaf("p2")));
  });
});

describe("opening a stored layout", () => {
  const ssh = (hostId: string): m.StoredNode => ({ type: "leaf", source: { kind: "ssh", hostId } });
  const local: m.StoredNode = { type: "leaf", source: { kind: "local" } };
  const split = (a: m.StoredNode, b: m.StoredNode): m.StoredNode => ({ type: "split", direction: "row", ratio: 0.3, a, b });
  const hosts = [{ id: "h1", name: "", host: "db.example" }];

  it("drops and counts panes of deleted hosts, collapsing their splits", () => {
    const root = split(split(ssh("gone"), ssh("h1")), split(local, ssh("gone2")));
    const r = m.openLayout(fixture(), env(), "mine", root, { hosts, titles, historyIds: ["hist-a"], activePaneIndex: 1 });
    expect(r.skipped).toBe(2);
    const opened = tab(r.state, r.tabId!)!;
    expect(opened.root).toEqual({ ...row(leaf(r.paneIds[0]), leaf(r.paneIds[1])), ratio: 0.3 });
    expect(r.paneIds.map((id) => r.state.panes[id])).toMatchObject([
      { kind: "ssh", hostId: "h1", title: "db.example", historyId: "hist-a", status: "connecting", cols: 80, rows: 24 },
      { kind: "local", title: "local:default", localProfileId: "lp0" },
    ]);
    expect(opened).toMatchObject({ title: "mine", kind: "ssh", activePaneId: r.paneIds[1], spaceId: "s1" });
    expect([r.state.activeTabId, r.state.activeSpaceId]).toEqual([r.tabId, "s1"]);
  });

  it("opens nothing when every pane's host is gone", () => {
    const s = fixture();
    const r = m.openLayout(s, env(), "x", split(ssh("gone"), ssh("gone2")), { hosts, titles });
    expect([r.tabId, r.skipped, r.state]).toEqual([null, 2, s]);
  });
});

describe("previews and web pages", () => {
  it("opening the same file twice brings its tab and space forward", () => {
    const first = m.openPreviewTab(fixture(), env(), { localPath: "/tmp/a.md", fileName: "a.md" });
    expect(first.state.panes[tab(first.state, first.tabId)!.activePaneId]).toMatchObject({ kind: "preview", status: "exited", title: "a.md" });
    const moved = m.setActiveSpace(first.state, "s2");
    const again = m.openPreviewTab(moved, env(), { localPath: "/tmp/a.md", fileName: "a.md" });
    expect(again.tabId).toBe(first.tabId);
    expect([again.state.activeTabId, again.state.activeSpaceId, again.state.tabs.length]).toEqual([first.tabId, "s1", 4]);
  });

  it.each([
    ["https://Example.org/x?q=1", { webUrl: "https://example.org/x?q=1", localPath: "web:https://example.org/x?q=1", fileName: "example.org", providerId: "web" }],
    ["file:///etc/hosts", "Unsupported URL"],
    ["javascript:alert(1)", "Unsupported URL"],
    ["not a url", "Invalid URL"],
  ])("web page %s", (url, expected) => {
    if (typeof expected === "string") expect(() => m.webPreview(url)).toThrow(expected);
    else expect(m.webPreview(url)).toMatchObject(expected);
  });
});

describe("quick-connect hosts and stored trees", () => {
  it("draws a quick host id again while it is taken", () => {
    const ids = ["a", "a", "b"];
    expect(m.quickHostId({ "quick-a": {} }, () => ids.shift()!)).toBe("quick-b");
  });

  it("stores a live tab: previews vanish, incomplete panes become local leaves, hosts listed once", () => {
    const s = fixture();
    s.panes = {
      p1: { id: "p1", kind: "ssh", hostId: "h1" },
      p2: { id: "p2", kind: "preview", preview: { localPath: "/x" } },
      p3: { id: "p3", kind: "serial" },
      p4: { id: "p4", kind: "ssh", hostId: "h1" },
      p5: { id: "p5", kind: "local", localProfileId: "lp" },
    };
    const root = row(row(leaf("p1"), leaf("p2")), col(leaf("p3"), row(leaf("p4"), col(leaf("p5"), leaf("gone")))));
    const stored = m.storedTreeOf(s, root);
    const local = { type: "leaf", source: { kind: "local" } };
    expect(stored).toEqual({
      type: "split", direction: "row", ratio: 0.5,
      a: { type: "leaf", source: { kind: "ssh", hostId: "h1" } },
      b: { type: "split", direction: "column", ratio: 0.5, a: local, b: { type: "split", direction: "row", ratio: 0.5,
        a: { type: "leaf", source: { kind: "ssh", hostId: "h1" } },
        b: { type: "split", direction: "column", ratio: 0.5, a: { type: "leaf", source: { kind: "local", localProfileId: "lp" } }, b: local } } },
    });
    expect(m.storedHostIds(stored)).toEqual(["h1"]);
    expect(m.storedTreeOf(s, leaf("p2"))).toBeNull();
  });
});

describe("SSH panes following their host's snapshots", () => {
  const ssh = (extra: Partial<m.Pane> = {}): m.WorkspaceState => ({
    ...m.emptyWorkspace(),
    panes: { p1: { id: "p1", kind: "ssh", hostId: "h1", status: "connecting", ...extra }, p2: { id: "p2", kind: "ssh", hostId: "h2" } },
  });
  const snap = (...panes: object[]) => ({ hostId: "h1", panes });

  it.each<[string, Partial<m.Pane>, object, Record<string, unknown> | undefined, Partial<m.Pane>]>([
    ["a first channel is no new generation", {}, { id: "p1", backendId: "c1", sshSessionId: "s1", status: "online" }, undefined, { backendId: "c1", sshSessionId: "s1", status: "online" }],
    ["a new channel after one is", { backendId: "c1", status: "online" }, { id: "p1", backendId: "c2", status: "online" }, undefined, { backendId: "c2", generation: 1 }],
    ["a channel after a failed attempt is", { reconnectError: { code: "ssh.auth_failed" } }, { id: "p1", backendId: "c1", status: "online" }, undefined, { backendId: "c1", generation: 1 }],
    ["a channel for a pane the last snapshot listed is", {}, { id: "p1", backendId: "c1", status: "online" }, snap({ id: "p1", backendId: null }), { generation: 1 }],
    ["the same channel changes nothing", { backendId: "c1", generation: 3 }, { id: "p1", backendId: "c1", status: "online" }, undefined, { generation: 3, status: "online" }],
    ["an ended shell keeps its code and error", { backendId: "c1" }, { id: "p1", backendId: "c1", status: "exited", exitCode: 2, error: { code: "x" } }, undefined, { status: "exited", exitCode: 2, reconnectError: { code: "x" } }],
  ])("%s", (_, before, entry, previous, expected) => {
    const s = m.applyHostSnapshot(ssh(before), snap(entry), previous);
    expect(s.panes.p1).toMatchObject(expected);
    expect(s.panes.p1.generation).toBe(expected.generation ?? before.generation);
  });

  it("ignores other hosts' panes and unknown ids, and changes nothing when nothing differs", () => {
    const s = ssh({ backendId: "c1", status: "online" });
    expect(m.applyHostSnapshot(s, snap({ id: "p2", backendId: "x" }, { id: "nope", backendId: "y" }))).toBe(s);
    expect(m.applyHostSnapshot(s, snap({ id: "p1", backendId: "c1", status: "online" }))).toBe(s);
  });
});
