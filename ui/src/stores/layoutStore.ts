import { create } from "zustand";

import type { SavedLayout, WorkspaceSnapshot } from "../config/defaults";

interface LayoutStore {
  layouts: SavedLayout[];
  snapshot: WorkspaceSnapshot | null;
  replace(layouts: SavedLayout[], snapshot: WorkspaceSnapshot | null): void;
  setSnapshot(snapshot: WorkspaceSnapshot | null): void;
  add(layout: SavedLayout): void;
  // Removes the saved layouts that use the host.
  removeUsing(hostId: string): void;
}

export const useLayoutStore = create<LayoutStore>((set) => ({
  layouts: [],
  snapshot: null,
  replace: (layouts, snapshot) => set({ layouts, snapshot }),
  setSnapshot: (snapshot) => set({ snapshot }),
  add: (layout) => set((s) => ({ layouts: [...s.layouts, layout] })),
  removeUsing: (hostId) =>
    set((s) => (s.layouts.some((l) => l.hostIds.includes(hostId)) ? { layouts: s.layouts.filter((l) => !l.hostIds.includes(hostId)) } : {})),
}));
