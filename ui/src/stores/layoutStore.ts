import { create } from "zustand";

import type { SavedLayout, WorkspaceSnapshot } from "../config/defaults";

interface LayoutStore {
  layouts: SavedLayout[];
  snapshot: WorkspaceSnapshot | null;
  replace(layouts: SavedLayout[], snapshot: WorkspaceSnapshot | null): void;
  setSnapshot(snapshot: WorkspaceSnapshot | null): void;
}

export const useLayoutStore = create<LayoutStore>((set) => ({
  layouts: [],
  snapshot: null,
  replace: (layouts, snapshot) => set({ layouts, snapshot }),
  setSnapshot: (snapshot) => set({ snapshot }),
}));
