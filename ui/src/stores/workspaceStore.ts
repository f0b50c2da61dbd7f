import { create } from "zustand";

import { newId } from "../config/ids";

export type PaneKind = "local" | "ssh" | "serial" | "preview";

export interface Pane {
  id: string;
  kind: PaneKind;
  localProfileId?: string;
  hostId?: string;
  serial?: Record<string, unknown>;
  backendId?: string;
  sshSessionId?: string;
  // The id its terminal history and environment are kept under, when restored.
  historyId?: string;
  status?: "running" | "exited";
  cols?: number;
  rows?: number;
  environment?: Record<string, string>;
  recordByDefault?: boolean;
}

export type PaneNode =
  | { type: "leaf"; paneId: string }
  | { type: "split"; direction: "row" | "column"; ratio: number; a: PaneNode; b: PaneNode };

export interface Tab {
  id: string;
  spaceId: string;
  title: string;
  root: PaneNode;
  activePaneId: string;
}

export interface Space {
  id: string;
  name: string;
}

export interface WorkspaceState {
  tabs: Tab[];
  spaces: Space[];
  panes: Record<string, Pane>;
  activeTabId: string | null;
  activeSpaceId: string | null;
  quickConnectHosts: unknown[];
}

interface WorkspaceStore extends WorkspaceState {
  openTab(pane: Omit<Pane, "id">, title: string): { tabId: string; paneId: string };
  closeTab(tabId: string): Pane[];
  updatePane(paneId: string, patch: Partial<Pane>): void;
  adopt(state: WorkspaceState): void;
  activateTab(tabId: string): void;
}

function firstSpace(state: WorkspaceState): { spaces: Space[]; spaceId: string } {
  if (state.activeSpaceId && state.spaces.some((s) => s.id === state.activeSpaceId)) {
    return { spaces: state.spaces, spaceId: state.activeSpaceId };
  }
  if (state.spaces.length) return { spaces: state.spaces, spaceId: state.spaces[0].id };
  const space = { id: newId(), name: "" };
  return { spaces: [space], spaceId: space.id };
}

export function panesOf(node: PaneNode): string[] {
  return node.type === "leaf" ? [node.paneId] : [...panesOf(node.a), ...panesOf(node.b)];
}

export const emptyWorkspace = (): WorkspaceState => ({
  tabs: [],
  spaces: [],
  panes: {},
  activeTabId: null,
  activeSpaceId: null,
  quickConnectHosts: [],
});

export const useWorkspaceStore = create<WorkspaceStore>((set, get) => ({
  ...emptyWorkspace(),
  openTab: (paneSpec, title) => {
    const paneId = newId();
    const tabId = newId();
    set((s) => {
      const { spaces, spaceId } = firstSpace(s);
      const tab: Tab = { id: tabId, spaceId, title, root: { type: "leaf", paneId }, activePaneId: paneId };
      return {
        spaces,
        activeSpaceId: spaceId,
        tabs: [...s.tabs, tab],
        panes: { ...s.panes, [paneId]: { ...paneSpec, id: paneId } },
        activeTabId: tabId,
      };
    });
    return { tabId, paneId };
  },
  closeTab: (tabId) => {
    const tab = get().tabs.find((t) => t.id === tabId);
    if (!tab) return [];
    const closed = panesOf(tab.root).map((id) => get().panes[id]).filter(Boolean);
    set((s) => {
      const tabs = s.tabs.filter((t) => t.id !== tabId);
      const panes = { ...s.panes };
      for (const p of closed) delete panes[p.id];
      const activeTabId = s.activeTabId === tabId ? (tabs[tabs.length - 1]?.id ?? null) : s.activeTabId;
      return { tabs, panes, activeTabId };
    });
    return closed;
  },
  updatePane: (paneId, patch) =>
    set((s) => (s.panes[paneId] ? { panes: { ...s.panes, [paneId]: { ...s.panes[paneId], ...patch } } } : {})),
  adopt: (state) => set({ ...emptyWorkspace(), ...state }),
  activateTab: (tabId) => set({ activeTabId: tabId }),
}));

export const workspaceState = (): WorkspaceState => {
  const { tabs, spaces, panes, activeTabId, activeSpaceId, quickConnectHosts } = useWorkspaceStore.getState();
  return { tabs, spaces, panes, activeTabId, activeSpaceId, quickConnectHosts };
};
