import type { LayoutNode } from "../config/defaults";
import { newId } from "../config/ids";
import { useHostStore } from "../stores/hostStore";
import { useLayoutStore } from "../stores/layoutStore";
import { emptyWorkspace, useWorkspaceStore, type Pane, type PaneNode, type Tab, type WorkspaceState } from "../stores/workspaceStore";

type Obj = Record<string, unknown>;

function rebuild(node: LayoutNode, saved: Set<string>, panes: Pane[]): PaneNode | null {
  if (!node || typeof node !== "object") return null;
  if (node.type === "leaf") {
    const source = node.source;
    const id = newId();
    if (source?.kind === "local") panes.push({ id, kind: "local", localProfileId: source.localProfileId });
    else if (source?.kind === "serial") panes.push({ id, kind: "serial", serial: source.serial });
    else if (source?.kind === "ssh" && saved.has(source.hostId)) panes.push({ id, kind: "ssh", hostId: source.hostId });
    else return null;
    return { type: "leaf", paneId: id };
  }
  if (node.type !== "split") return null;
  const a = rebuild(node.a, saved, panes);
  const b = rebuild(node.b, saved, panes);
  if (a && b) return { type: "split", direction: node.direction, ratio: node.ratio, a, b };
  return a ?? b;
}

// Opens the stored workspace again with new pane ids; each pane keeps its history id.
export function restoreSnapshot(): void {
  const snapshot = useLayoutStore.getState().snapshot as Obj | null;
  if (!snapshot || !Array.isArray(snapshot.tabs)) return;
  const saved = new Set(useHostStore.getState().hosts.map((h) => h.id));
  const ws: WorkspaceState = emptyWorkspace();
  const spaceNames = Array.isArray(snapshot.spaces) ? snapshot.spaces : [];
  ws.spaces = spaceNames.map((s) => ({ id: newId(), name: String((s as Obj)?.name ?? "") }));
  const tabs: Tab[] = [];
  for (const stored of snapshot.tabs as Obj[]) {
    const panes: Pane[] = [];
    const root = rebuild(stored.root as LayoutNode, saved, panes);
    if (!root) continue;
    const historyIds = Array.isArray(stored.historyIds) ? stored.historyIds : [];
    panes.forEach((p, i) => {
      const hid = historyIds[i];
      if (typeof hid === "string") p.historyId = hid;
      ws.panes[p.id] = p;
    });
    const index = typeof stored.spaceIndex === "number" ? stored.spaceIndex : 0;
    if (!ws.spaces[index]) ws.spaces[index] = { id: newId(), name: "" };
    const activeIndex = typeof stored.activePaneIndex === "number" ? stored.activePaneIndex : 0;
    tabs.push({
      id: newId(),
      spaceId: ws.spaces[index].id,
      title: String(stored.title ?? ""),
      root,
      activePaneId: (panes[activeIndex] ?? panes[0]).id,
    });
  }
  ws.spaces = ws.spaces.filter(Boolean);
  if (tabs.length === 0) return;
  ws.tabs = tabs;
  const activeTab = tabs[typeof snapshot.activeTabIndex === "number" ? snapshot.activeTabIndex : 0] ?? tabs[0];
  ws.activeTabId = activeTab.id;
  ws.activeSpaceId = activeTab.spaceId;
  useWorkspaceStore.getState().adopt(ws);
}
