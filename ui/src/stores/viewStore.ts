import { create } from "zustand";

// Which main view is shown; "terminals" is the workspace itself.
export type ViewId = "terminals" | "connections" | "files" | "recordings" | "process-services" | "settings" | string;

interface ViewStore {
  view: ViewId;
  paletteOpen: boolean;
  // The settings page another part of the interface asked for; the settings view takes it once.
  settingsPage: string | null;
  show(view: ViewId): void;
  setPaletteOpen(open: boolean): void;
  openSettings(page: string): void;
  takeSettingsPage(): string | null;
}

export const useViewStore = create<ViewStore>((set, get) => ({
  view: "terminals",
  paletteOpen: false,
  settingsPage: null,
  show: (view) => set({ view }),
  setPaletteOpen: (paletteOpen) => set({ paletteOpen }),
  openSettings: (page) => set({ view: "settings", settingsPage: page }),
  takeSettingsPage: () => {
    const page = get().settingsPage;
    if (page !== null) set({ settingsPage: null });
    return page;
  },
}));
