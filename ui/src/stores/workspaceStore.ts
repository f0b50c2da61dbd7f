import { create } from "zustand";

import { t } from "../i18n";
import { paneTitles } from "../workspace/localTitles";
import * as model from "../workspace/model";
import type { MoveTarget, Pane, PaneStatus, PreviewDescriptor, QuickHostProfile, SplitSource, WorkspaceState } from "../workspace/model";
import type { Direction } from "../workspace/tree";

export type { MoveTarget, Pane, PaneKind, PaneStatus, PreviewDescriptor, QuickHostProfile, Space, Tab, WorkspaceState } from "../workspace/model";
export type { PaneNode } from "../workspace/tree";
export { panesOf } from "../workspace/tree";
export { emptyWorkspace } from "../workspace/model";

const env = () => model.defaultEnv((n) => t("workspace.spaceName", { n }));


interface WorkspaceStore extends WorkspaceState {
  openTab(pane: Omit<Pane, "id">, title: string): { tabId: string; paneId: string };
  openPreviewTab(preview: PreviewDescriptor): string;
  // Throws "Unsupported URL" for anything but http and https.
  openWebTab(url: string): string;
  addQuickHost(profile: QuickHostProfile): void;
  removeQuickHost(hostId: string): void;
  setPaneBackend(paneId: string, backendId: string, sshSessionId?: string): void;
  setPaneDims(paneId: string, cols: number, rows: number): void;
  setPaneRecorder(paneId: string, recorderId: string, path: string): void;
  clearPaneRecorder(paneId: string): void;
  closeTab(tabId: string): Pane[];
  closePane(tabId: string, paneId: string): { removed: Pane[]; tabClosed: boolean };
  splitPane(tabId: string, paneId: string, direction: Direction, source?: SplitSource): string;
  movePane(paneId: string, fromTabId: string, target: MoveTarget): void;
  moveTab(from: number, to: number): void;
  setActivePane(tabId: string, paneId: string): void;
  setSplitRatio(tabId: string, path: string, ratio: number): void;
  setPaneStatus(paneId: string, status: PaneStatus, exitCode?: number): void;
  setPaneTitle(paneId: string, title: string): void;
  newSpace(name?: string): string;
  renameSpace(spaceId: string, name: string): void;
  closeSpace(spaceId: string): Pane[];
  setActiveSpace(spaceId: string): void;
  moveTabToSpace(tabId: string, spaceId: string): void;
  updatePane(paneId: string, patch: Partial<Pane>): void;
  adopt(state: WorkspaceState): void;
  applyHostSnapshot(snapshot: Record<string, unknown>, previous?: Record<string, unknown>): void;
  activateTab(tabId: string): void;
}

const pick = (s: WorkspaceStore): WorkspaceState => ({
  tabs: s.tabs,
  spaces: s.spaces,
  panes: s.panes,
  activeTabId: s.activeTabId,
  activeSpaceId: s.activeSpaceId,
  quickConnectHosts: s.quickConnectHosts,
});

export const useWorkspaceStore = create<WorkspaceStore>((set, get) => {
  const current = () => pick(get());
  // Leaves the store untouched (and its subscribers quiet) when the change was a no-op.
  const apply = (fn: (s: WorkspaceState) => WorkspaceState) => {
    const before = current();
    const next = fn(before);
    if (next !== before) set(next);
  };
  return {
    ...model.emptyWorkspace(),
    openTab: (paneSpec, title) => {
      const r = model.addTab(current(), env(), paneSpec, title);
      set(r.state);
      return { tabId: r.tabId, paneId: r.paneId };
    },
    openPreviewTab: (preview) => {
      const r = model.openPreviewTab(current(), env(), preview);
      apply(() => r.state);
      return r.tabId;
    },
    openWebTab: (url) => get().openPreviewTab(model.webPreview(url)),
    addQuickHost: (profile) => set((s) => ({ quickConnectHosts: { ...s.quickConnectHosts, [profile.id]: profile } })),
    removeQuickHost: (hostId) =>
      set((s) => {
        if (!(hostId in s.quickConnectHosts)) return {};
        const quickConnectHosts = { ...s.quickConnectHosts };
        delete quickConnectHosts[hostId];
        return { quickConnectHosts };
      }),
    setPaneBackend: (paneId, backendId, sshSessionId) =>
      get().updatePane(paneId, { backendId, ...(sshSessionId !== undefined ? { sshSessionId } : {}) }),
    setPaneDims: (paneId, cols, rows) => {
      const pane = get().panes[paneId];
      if (pane && (pane.cols !== cols || pane.rows !== rows)) get().updatePane(paneId, { cols, rows });
    },
    setPaneRecorder: (paneId, recorderId, path) => get().updatePane(paneId, { recorderId, recorderPath: path }),
    clearPaneRecorder: (paneId) =>
      set((s) => {
        const pane = s.panes[paneId];
        if (!pane || (pane.recorderId === undefined && pane.recorderPath === undefined)) return {};
        const next = { ...pane };
        delete next.recorderId;
        delete next.recorderPath;
        return { panes: { ...s.panes, [paneId]: next } };
      }),
    closeTab: (tabId) => {
      const r = model.removeTab(current(), tabId);
      set(r.state);
      return r.removed;
    },
    closePane: (tabId, paneId) => {
      const r = model.removePane(current(), tabId, paneId);
      set(r.state);
      return { removed: r.removed, tabClosed: r.tabClosed };
    },
    splitPane: (tabId, paneId, direction, source) => {
      const r = model.splitPane(current(), env(), paneTitles(), tabId, paneId, direction, source);
      if (r.paneId) set(r.state);
      return r.paneId;
    },
    movePane: (paneId, fromTabId, target) => apply((s) => model.movePane(s, env(), paneId, fromTabId, target)),
    moveTab: (from, to) => apply((s) => model.moveTab(s, from, to)),
    setActivePane: (tabId, paneId) => apply((s) => model.setActivePane(s, tabId, paneId)),
    setSplitRatio: (tabId, path, ratio) => apply((s) => model.setSplitRatio(s, tabId, path, ratio)),
    setPaneStatus: (paneId, status, exitCode) =>
      set((s) => (s.panes[paneId] ? { panes: { ...s.panes, [paneId]: { ...s.panes[paneId], status, ...(exitCode !== undefined ? { exitCode } : {}) } } } : {})),
    setPaneTitle: (paneId, title) => apply((s) => model.setPaneTitle(s, paneId, title)),
    newSpace: (name) => {
      const r = model.newSpace(current(), env(), name);
      set(r.state);
      return r.spaceId;
    },
    renameSpace: (spaceId, name) => apply((s) => model.renameSpace(s, spaceId, name)),
    closeSpace: (spaceId) => {
      const r = model.removeSpace(current(), spaceId);
      set(r.state);
      return r.removed;
    },
    setActiveSpace: (spaceId) => apply((s) => model.setActiveSpace(s, spaceId)),
    moveTabToSpace: (tabId, spaceId) => apply((s) => model.moveTabToSpace(s, tabId, spaceId)),
    updatePane: (paneId, patch) =>
      set((s) => (s.panes[paneId] ? { panes: { ...s.panes, [paneId]: { ...s.panes[paneId], ...patch } } } : {})),
    adopt: (state) => set({ ...model.emptyWorkspace(), ...state, quickConnectHosts: model.quickHostsOf(state.quickConnectHosts) }),
    applyHostSnapshot: (snapshot, previous) => apply((s) => model.applyHostSnapshot(s, snapshot, previous)),
    activateTab: (tabId) => apply((s) => model.setActiveTab(s, tabId)),
  };
});

export const workspaceState = (): WorkspaceState => pick(useWorkspaceStore.getState());
