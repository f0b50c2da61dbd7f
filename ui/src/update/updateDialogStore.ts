import { create } from "zustand";

import type { UpdateInfo } from "./updateModel";

// The offer the install dialog shows; a check on request opens it.
interface UpdateDialogStore {
  offer: UpdateInfo | null;
  open(offer: UpdateInfo): void;
  close(): void;
}

export const useUpdateDialogStore = create<UpdateDialogStore>((set) => ({
  offer: null,
  open: (offer) => set({ offer }),
  close: () => set({ offer: null }),
}));
