import type { HostProfile, WorkspaceSnapshot } from "../config/defaults";
import type { WorkspaceState } from "../stores/workspaceStore";
import { storedHostIds, storedTabOf } from "./model";

// The workspace snapshot: each tab's stored tree without the SSH leaves of hosts no longer
// saved; tabs left without panes are not stored, and with no tab left there is none.
export function buildSnapshot(ws: WorkspaceState, hosts: HostProfile[], now: number = Date.now()): WorkspaceSnapshot | null {
  const saved = new Set(hosts.map((h) => h.id));
  const keep = (leaf: { source: { kind: string; hostId?: string } }) => leaf.source.kind !== "ssh" || saved.has(leaf.source.hostId ?? "");
  const spaceOrder: string[] = [];
  const tabs: Record<string, unknown>[] = [];
  const hostIds: string[] = [];
  let activeTabIndex = -1;
  for (const tab of ws.tabs) {
    const { root, paneIds } = storedTabOf(ws, tab.root, keep);
    if (!root) continue;
    if (!spaceOrder.includes(tab.spaceId)) spaceOrder.push(tab.spaceId);
    for (const hostId of storedHostIds(root)) if (!hostIds.includes(hostId)) hostIds.push(hostId);
    if (tab.id === ws.activeTabId) activeTabIndex = tabs.length;
    tabs.push({
      title: tab.title,
      kind: firstLeafKind(root),
      root,
      activePaneId: tab.activePaneId,
      historyIds: paneIds.map((id) => ws.panes[id]?.historyId ?? id),
      activePaneIndex: Math.max(0, paneIds.indexOf(tab.activePaneId)),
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

function firstLeafKind(node: ReturnType<typeof storedTabOf>["root"] & object): string {
  return node.type === "leaf" ? node.source.kind : firstLeafKind(node.a);
}
