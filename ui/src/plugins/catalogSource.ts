// The plugin catalog's address as the build set it. End-to-end tests point it at their own
// server through window.__ombrelTest.
import { create } from "zustand";

declare const __OMBREL_PLUGIN_CATALOG__: string;

interface CatalogSourceStore {
  address: string;
  set(address: string): void;
}

export const useCatalogSourceStore = create<CatalogSourceStore>((set) => ({
  address: typeof __OMBREL_PLUGIN_CATALOG__ === "string" ? __OMBREL_PLUGIN_CATALOG__ : "",
  set: (address) => set({ address }),
}));
