// The workspace operations that reach beyond the store: backends, recorders, quick-connect
// hosts, notices and back navigation.
import type { Core } from "../bridge";
import type { HostProfile, SavedLayout } from "../config/defaults";
import { newId } from "../config/ids";
import { describeError, t } from "../i18n";
import { useHostStore } from "../stores/hostStore";
import { useLayoutStore } from "../stores/layoutStore";
import { getSettings } from "../stores/settingsStore";
import { toast } from "../stores/toastStore";
import { panesOf, useWorkspaceStore, type Pane, type QuickHostProfile } from "../stores/workspaceStore";
import { forgetShellCommand } from "./closeRisk";
import { defaultEnv, hostInUse, hostPanes, openLayout, quickHostId, quickHostProfile, serialTitle, storedHostIds, storedTreeOf, type StoredNode } from "./model";
import type { Location } from "./navigation";
import { localTitles, paneTitles } from "./localTitles";
import { quickTargetLabel, type QuickTarget } from "./quickTarget";
import type { Direction } from "./tree";

// Closing goes through back navigation once the shell has started it.
export type CloseThrough = (location: Location, change: () => void) => void;

export interface WorkspaceOpsDeps {
  core: Pick<Core, "call">;
  backends: { release(pane: Pane): void };
  // Resolves once the workspace mirror calls queued so far went out.
  mirrorSettled(): Promise<void>;
  closeThrough: CloseThrough;
}

const recordByDefault = () => {
  const enabled = getSettings().recording?.defaultEnabled;
  return enabled === undefined ? {} : { recordByDefault: enabled };
};

// `newLocalTab`: the given profile, else the first, else the built-in one.
export function openLocalTab(localProfileId?: string) {
  const { title, profileId } = localTitles(localProfileId);
  const id = localProfileId ?? profileId;
  return useWorkspaceStore.getState().openTab({ kind: "local", ...(id ? { localProfileId: id } : {}), ...recordByDefault() }, title);
}

export interface SerialSettings {
  path: string;
  baudRate: number;
  dataBits: number;
  parity: string;
  stopBits: number;
  flowControl: string;
}

export function openSerialTab(serial: SerialSettings) {
  return useWorkspaceStore.getState().openTab({ kind: "serial", serial: { ...serial }, ...recordByDefault() }, serialTitle({ ...serial }, t("ws.serial")));
}

export function openHostTab(profile: Pick<HostProfile, "id" | "name" | "host">) {
  const hostName = profile.name || profile.host;
  return useWorkspaceStore.getState().openTab({ kind: "ssh", hostId: profile.id, hostName, ...recordByDefault() }, hostName);
}

export function openSshTab(hostId: string) {
  const host = useHostStore.getState().hosts.find((h) => h.id === hostId);
  return host ? openHostTab(host) : null;
}

// Splits the active pane of the active tab; false when there is none.
export function splitActivePane(direction: Direction): boolean {
  const ws = useWorkspaceStore.getState();
  const tab = ws.tabs.find((x) => x.id === ws.activeTabId);
  if (!tab) return false;
  return ws.splitPane(tab.id, tab.activePaneId, direction) !== "";
}

// Saves a live tab as a layout; null when it holds nothing that can be stored.
export function saveTabAsLayout(tabId: string, name: string, now = Date.now()): SavedLayout | null {
  const ws = useWorkspaceStore.getState();
  const tab = ws.tabs.find((x) => x.id === tabId);
  const root = tab ? storedTreeOf(ws, tab.root) : null;
  if (!root || !name.trim()) return null;
  const layout: SavedLayout = { id: newId(), name: name.trim(), createdAt: now, updatedAt: now, root: root as SavedLayout["root"], hostIds: storedHostIds(root) };
  useLayoutStore.getState().add(layout);
  return layout;
}

// Opens a saved layout as a new tab of the active space, reporting hosts that are gone.
export function openSavedLayout(layout: SavedLayout): string | null {
  const ws = useWorkspaceStore.getState();
  const opened = openLayout(ws, defaultEnv((n) => t("workspace.spaceName", { n })), layout.name, layout.root as StoredNode, {
    hosts: useHostStore.getState().hosts,
    titles: paneTitles(),
    recordByDefault: getSettings().recording?.defaultEnabled,
  });
  if (!opened.tabId) {
    toast.error(t("ws.layout.allGone"));
    return null;
  }
  useWorkspaceStore.getState().adopt(opened.state);
  if (opened.skipped > 0) toast.info(t("ws.layout.skipped", { count: opened.skipped }));
  return opened.tabId;
}

// The operations that reach the core: closing (recorders, backends, back navigation),
// quick connect and deleting a saved host.
export class WorkspaceOps {
  constructor(private readonly deps: WorkspaceOpsDeps) {}

  // Quick connect after the password was typed: the secret goes to the core's memory only,
  // the profile lives in the workspace only.
  async openQuickConnect(target: QuickTarget, password: string): Promise<string | null> {
    const ws = useWorkspaceStore.getState();
    const id = quickHostId(ws.quickConnectHosts, newId);
    try {
      await this.deps.core.call("connection_quick_secret", { id: `${id}:password`, secret: password });
    } catch (error) {
      toast.error(t("ws.quick.failed"), describeError(error));
      return null;
    }
    const profile: QuickHostProfile = quickHostProfile(id, target, quickTargetLabel(target));
    useWorkspaceStore.getState().addQuickHost(profile);
    return openHostTab(profile).tabId;
  }

  // Once nothing uses a quick-connect host, the core lets it go after the mirror that dropped
  // its panes; the profile stays when a pane took it up again meanwhile.
  async quickConnectCleanup(hostId: string | undefined): Promise<void> {
    if (!hostId?.startsWith("quick-") || hostInUse(useWorkspaceStore.getState(), hostId)) return;
    await this.deps.mirrorSettled().catch(() => {});
    await this.deps.core.call("connection_disconnect", { hostId }).catch(() => {});
    if (!hostInUse(useWorkspaceStore.getState(), hostId)) useWorkspaceStore.getState().removeQuickHost(hostId);
  }

  private async stopRecorder(recorderId: string): Promise<void> {
    try {
      const reply = await this.deps.core.call("recorder_stop", { recorderId });
      await this.deps.core.call("recorder_forget", { recorderId }).catch(() => {});
      toast.info(t("ws.recordingStopped", { bytes: reply?.bytesWritten ?? 0, path: reply?.path ?? "" }));
    } catch {
      // A recorder that cannot be stopped does not keep its tab open.
    }
  }

  private release(panes: Pane[]): void {
    for (const pane of panes) {
      forgetShellCommand(pane.id);
      this.deps.backends.release(pane);
    }
  }

  // `closeTab` without asking: recorders stopped, backends released, quick hosts cleaned up.
  closeTab(tabId: string): Promise<void> {
    const ws = useWorkspaceStore.getState();
    const tab = ws.tabs.find((x) => x.id === tabId);
    if (!tab) return Promise.resolve();
    const panes = panesOf(tab.root).map((id) => ws.panes[id]).filter(Boolean);
    const stopped = panes.filter((p) => p.recorderId).map((p) => this.stopRecorder(p.recorderId!));
    let removed: Pane[] = [];
    this.deps.closeThrough({ kind: "tab", id: tabId }, () => (removed = useWorkspaceStore.getState().closeTab(tabId)));
    this.release(removed);
    const hosts = [...new Set(panes.map((p) => p.hostId).filter((h): h is string => !!h))];
    return Promise.all([...stopped, ...hosts.map((h) => this.quickConnectCleanup(h))]).then(() => {});
  }

  // `closePane`: a pane's recorder is left running; the last pane takes its tab along.
  closePane(tabId: string, paneId: string): Promise<void> {
    const ws = useWorkspaceStore.getState();
    const tab = ws.tabs.find((x) => x.id === tabId);
    const pane = ws.panes[paneId];
    if (!tab || !pane || !panesOf(tab.root).includes(paneId)) return Promise.resolve();
    let removed: Pane[] = [];
    const change = () => (removed = useWorkspaceStore.getState().closePane(tabId, paneId).removed);
    if (panesOf(tab.root).length === 1) this.deps.closeThrough({ kind: "tab", id: tabId }, change);
    else change();
    this.release(removed);
    return this.quickConnectCleanup(pane.hostId);
  }

  closeSpace(spaceId: string): Promise<void> {
    const ws = useWorkspaceStore.getState();
    const tabs = ws.tabs.filter((x) => x.spaceId === spaceId);
    const closing = tabs.map((x) => this.closeTab(x.id));
    useWorkspaceStore.getState().closeSpace(spaceId);
    return Promise.all(closing).then(() => {});
  }

  // Deleting a saved host: its panes are closed in the core one by one, then the host is
  // disconnected, then the tabs that held them close and the host leaves the list.
  async deleteSavedHost(hostId: string, options: { removeLayouts: boolean }): Promise<void> {
    const { paneIds, tabIds } = hostPanes(useWorkspaceStore.getState(), hostId);
    for (const paneId of paneIds) await this.deps.core.call("connection_close_pane", { paneId }).catch(() => {});
    await this.deps.core.call("connection_disconnect", { hostId }).catch(() => {});
    await Promise.all(tabIds.map((id) => this.closeTab(id)));
    useHostStore.getState().removeHost(hostId);
    if (options.removeLayouts) useLayoutStore.getState().removeUsing(hostId);
  }
}
