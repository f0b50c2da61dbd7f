import { describe, expect, it } from "vitest";

import { emptyWorkspace, type Pane, type Tab } from "../stores/workspaceStore";
import { KIND_GLYPHS, pageIcons, pageMarkers } from "./pageBadges";
import { leaf, type PaneNode } from "./tree";

const row = (a: PaneNode, b: PaneNode): PaneNode => ({ type: "split", direction: "row", ratio: 0.5, a, b });

describe("page entries", () => {
  const ws = emptyWorkspace();
  const panes: Pane[] = [
    { id: "a", kind: "local", localProfileId: "lp" },
    { id: "b", kind: "ssh", hostId: "h1" },
    { id: "c", kind: "ssh", hostId: "h2" },
    { id: "d", kind: "serial" },
    { id: "e", kind: "preview" },
  ];
  for (const p of panes) ws.panes[p.id] = p;
  const tab: Tab = { id: "t", spaceId: "s", title: "", root: row(row(leaf("a"), leaf("b")), row(leaf("c"), row(leaf("d"), leaf("e")))), activePaneId: "c" };
  const emoji = { host: (id: string) => (id === "h1" ? "🐧" : undefined), profile: (id?: string) => (id === "lp" ? "🦊" : undefined) };

  it("lists the active pane first, emoji before kind icons, at most three and the rest as a count", () => {
    expect(pageIcons(ws, tab, emoji)).toEqual({ icons: ["🌐", "🦊", "🐧"], more: 2 });
    expect(pageIcons(ws, { ...tab, root: leaf("d"), activePaneId: "d" }, emoji)).toEqual({ icons: ["🔌"], more: 0 });
  });

  it("shows the plain symbol of each session's kind, never an emoji, when emoji are off", () => {
    expect(pageIcons(ws, tab, emoji, false)).toEqual({ icons: [KIND_GLYPHS.ssh, KIND_GLYPHS.local, KIND_GLYPHS.ssh], more: 2 });
  });

  it("shows idle and bell markers only while the page is not the active one", () => {
    const notices = { b: { bell: true }, e: { idle: true }, zz: { idle: true } };
    expect(pageMarkers(tab, false, notices)).toEqual(["idle", "bell"]);
    expect(pageMarkers(tab, true, notices)).toEqual([]);
    expect(pageMarkers({ ...tab, root: leaf("a") }, false, notices)).toEqual([]);
  });
});
