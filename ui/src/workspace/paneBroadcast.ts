import { useBroadcastStore } from "../terminal/broadcast";
import { useWorkspaceStore } from "../stores/workspaceStore";
import { panesOf } from "./tree";

// The pane header's broadcast entry: one group per tab, made of the tab's terminal panes
// when it is switched on.
export function tabBroadcasting(tabId: string): boolean {
  return useBroadcastStore.getState().groups.some((g) => g.id === tabId && g.on);
}

export function toggleTabBroadcast(tabId: string): void {
  if (tabBroadcasting(tabId)) {
    useBroadcastStore.getState().removeGroup(tabId);
    return;
  }
  const ws = useWorkspaceStore.getState();
  const tab = ws.tabs.find((t) => t.id === tabId);
  if (!tab) return;
  const terminals = panesOf(tab.root).filter((id) => ws.panes[id] && ws.panes[id].kind !== "preview");
  useBroadcastStore.getState().setGroup(tabId, terminals, true);
}
