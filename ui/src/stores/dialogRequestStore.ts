import { create } from "zustand";

// Dialogs that one view asks for and another feature shows: the session editor (a saved
// host, a new one or a local profile) and the SSH configuration import.
export type DialogRequest = { kind: "host-editor"; hostId: string | null } | { kind: "local-editor"; profileId: string } | { kind: "ssh-import" };

interface DialogRequestStore {
  request: DialogRequest | null;
  ask(request: DialogRequest): void;
  take(): DialogRequest | null;
}

export const useDialogRequestStore = create<DialogRequestStore>((set, get) => ({
  request: null,
  ask: (request) => set({ request }),
  take: () => {
    const request = get().request;
    if (request) set({ request: null });
    return request;
  },
}));
