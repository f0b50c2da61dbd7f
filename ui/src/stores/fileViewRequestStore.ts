import { create } from "zustand";

// A folder another part of the interface asks the file transfer view to show (a terminal path
// link to a folder); the view takes it once when it is shown.
export type FolderRequest = { side: "local"; path: string } | { side: "remote"; hostId: string; path: string };

interface FileViewRequestStore {
  request: FolderRequest | null;
  ask(request: FolderRequest): void;
  take(): FolderRequest | null;
}

export const useFileViewRequestStore = create<FileViewRequestStore>((set, get) => ({
  request: null,
  ask: (request) => set({ request }),
  take: () => {
    const request = get().request;
    if (request) set({ request: null });
    return request;
  },
}));
