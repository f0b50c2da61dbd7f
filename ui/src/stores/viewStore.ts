import { create } from "zustand";

// Which main view is shown; "terminals" is the workspace itself.
export type ViewId = "terminals" | "connections" | "files" | "recordings" | "process-services" | "settings" | string;

interface ViewStore {
  view: ViewId;
  paletteOpen: boolean;
  show(view: ViewId): void;
  setPaletteOpen(open: boolean): void;
}

export const useViewStore = create<ViewStore>((set) => ({
  view: "terminals",
  paletteOpen: false,
  show: (view) => set({ view }),
  setPaletteOpen: (paletteOpen) => set({ paletteOpen }),
}));
