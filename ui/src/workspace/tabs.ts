import { invoke } from "../lib/ipc";
import { t } from "../i18n";
import { useHostStore } from "../stores/hostStore";
import { useWorkspaceStore } from "../stores/workspaceStore";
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
