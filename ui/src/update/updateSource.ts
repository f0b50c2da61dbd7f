// The update server's manifest address, as the build set it; the release notes list lies
// beside it. End-to-end tests point it at their own server through window.__ombrelTest.
import { create } from "zustand";

declare const __OMBREL_UPDATE_ENDPOINT__: string;

interface UpdateSourceStore {
  endpoint: string;
  set(endpoint: string): void;
}

export const useUpdateSourceStore = create<UpdateSourceStore>((set) => ({
  endpoint: typeof __OMBREL_UPDATE_ENDPOINT__ === "string" ? __OMBREL_UPDATE_ENDPOINT__ : "",
  set: (endpoint) => set({ endpoint }),
}));
