import { invoke } from "../lib/ipc";
import { t } from "../i18n";
import { useHostStore } from "../stores/hostStore";
import { setSplitTitles, useWorkspaceStore } from "../stores/workspaceStore";
import type { Direction } from "./tree";
import { releasePaneBackend } from "./paneBackends";

export function localTitle(profileId?: string): string {
  const profiles = useHostStore.getState().localProfiles;
  const profile = profiles.find((p) => p.id === profileId) ?? profiles[0];
  if (profile?.name?.trim()) return profile.name.trim();
  const shell = (profile?.shell ?? "").split("/").pop() || "shell";
  return `${t("app.local")} · ${shell}`;
}

export function openLocalTab(localProfileId?: string) {
  return useWorkspaceStore
    .getState()
    .openTab({ kind: "local", ...(localProfileId ? { localProfileId } : {}) }, localTitle(localProfileId));
}

export function openSshTab(hostId: string) {
  const host = useHostStore.getState().hosts.find((h) => h.id === hostId);
  if (!host) return null;
  return useWorkspaceStore.getState().openTab({ kind: "ssh", hostId }, host.name || host.host);
}

export function closeTab(tabId: string): void {
  for (const pane of useWorkspaceStore.getState().closeTab(tabId)) releasePaneBackend(invoke, pane);
}

setSplitTitles({
  local: (profileId) => {
    const profiles = useHostStore.getState().localProfiles;
    const profile = profiles.find((p) => p.id === profileId) ?? profiles[0];
    return { title: localTitle(profileId), profileId: profile?.id };
  },
  get serial() {
    return t("workspace.serial");
  },
});

export function closePane(tabId: string, paneId: string): void {
  for (const pane of useWorkspaceStore.getState().closePane(tabId, paneId).removed) releasePaneBackend(invoke, pane);
}

export function closeSpace(spaceId: string): void {
  for (const pane of useWorkspaceStore.getState().closeSpace(spaceId)) releasePaneBackend(invoke, pane);
}

// Splits the active pane of the active tab; false when there is none.
export function splitActivePane(direction: Direction): boolean {
  const ws = useWorkspaceStore.getState();
  const tab = ws.tabs.find((x) => x.id === ws.activeTabId);
  if (!tab) return false;
  return ws.splitPane(tab.id, tab.activePaneId, direction) !== "";
}
