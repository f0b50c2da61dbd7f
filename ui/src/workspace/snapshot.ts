import type { HostProfile, LayoutNode, LayoutSource, WorkspaceSnapshot } from "../config/defaults";
import { panesOf, type Pane, type PaneNode, type WorkspaceState } from "../stores/workspaceStore";

function sourceOf(pane: Pane): LayoutSource | null {
  if (pane.kind === "local") return pane.localProfileId ? { kind: "local", localProfileId: pane.localProfileId } : { kind: "local" };
  if (pane.kind === "serial" && pane.serial) return { kind: "serial", serial: pane.serial };
  if (pane.kind === "ssh" && pane.hostId) return { kind: "ssh", hostId: pane.hostId };
  return null;
}

// The stored tree: previews and panes of hosts no longer saved are left out, and a split
// left with one child becomes that child.
function storedTree(node: PaneNode, panes: Record<string, Pane>, saved: Set<string>): LayoutNode | null {
  if (node.type === "leaf") {
    const pane = panes[node.paneId];
    if (!pane) return null;
    if (pane.kind === "ssh" && !saved.has(pane.hostId ?? "")) return null;
    const source = sourceOf(pane);
    return source ? { type: "leaf", source } : null;
  }
  const a = storedTree(node.a, panes, saved);
  const b = storedTree(node.b, panes, saved);
  if (a && b) return { type: "split", direction: node.direction, ratio: node.ratio, a, b };
  return a ?? b;
}

function storedPaneIds(node: PaneNode, panes: Record<string, Pane>, saved: Set<string>): string[] {
  return panesOf(node).filter((id) => {
    const p = panes[id];
    return p && sourceOf(p) && (p.kind !== "ssh" || saved.has(p.hostId ?? ""));
  });
}

export function buildSnapshot(ws: WorkspaceState, hosts: HostProfile[], now: number = Date.now()): WorkspaceSnapshot | null {
  const saved = new Set(hosts.map((h) => h.id));
  const spaceOrder: string[] = [];
  const tabs: Record<string, unknown>[] = [];
  const hostIds: string[] = [];
  let activeTabIndex = -1;
  for (const tab of ws.tabs) {
    const root = storedTree(tab.root, ws.panes, saved);
    if (!root) continue;
    const ids = storedPaneIds(tab.root, ws.panes, saved);
    if (!spaceOrder.includes(tab.spaceId)) spaceOrder.push(tab.spaceId);
    for (const id of ids) {
      const hostId = ws.panes[id].kind === "ssh" ? ws.panes[id].hostId : undefined;
      if (hostId && !hostIds.includes(hostId)) hostIds.push(hostId);
    }
    if (tab.id === ws.activeTabId) activeTabIndex = tabs.length;
    const allIds = panesOf(tab.root);
    const first = ws.panes[allIds[0]];
    tabs.push({
      title: tab.title,
      kind: first && first.kind !== "preview" ? first.kind : "local",
      root,
      activePaneId: tab.activePaneId,
      historyIds: ids.map((id) => ws.panes[id].historyId ?? id),
      activePaneIndex: Math.max(0, ids.indexOf(tab.activePaneId)),
      spaceIndex: spaceOrder.indexOf(tab.spaceId),
    });
  }
  if (tabs.length === 0) return null;
  const spaces = spaceOrder.map((id) => ({ name: ws.spaces.find((s) => s.id === id)?.name ?? "" }));
  return {
    tabs,
    spaces,
    activeSpaceIndex: Math.max(0, spaceOrder.indexOf(ws.activeSpaceId ?? "")),
    activeTabId: ws.activeTabId,
    activeTabIndex: Math.max(0, activeTabIndex),
    hostIds,
    updatedAt: now,
  };
}
