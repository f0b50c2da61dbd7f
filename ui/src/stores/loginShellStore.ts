import { create } from "zustand";

// The user's login shell as the core reported it in list_shells (null until then, or when it
// could not tell): what the built-in local profile starts, and how its panes are titled.
interface LoginShellStore {
  path: string | null;
  set(path: string | null): void;
}

export const useLoginShellStore = create<LoginShellStore>((set) => ({
  path: null,
  set: (path) => set({ path }),
}));
