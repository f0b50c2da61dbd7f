import { create } from "zustand";

import type { SystemProxySnapshot } from "./effectiveProxy";

// The last applied system proxy snapshot (the page's state line and the "before" of a
// settings change), and whether the reconnect question is on screen.
interface SystemProxyStore {
  snapshot: SystemProxySnapshot | null;
  promptOpen: boolean;
  setSnapshot(snapshot: SystemProxySnapshot | null): void;
  setPromptOpen(open: boolean): void;
}

export const useSystemProxyStore = create<SystemProxyStore>((set) => ({
  snapshot: null,
  promptOpen: false,
  setSnapshot: (snapshot) => set({ snapshot }),
  setPromptOpen: (promptOpen) => set({ promptOpen }),
}));
