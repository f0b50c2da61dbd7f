// What the file view keeps between runs: the last remote folder per host, each side's
// history, the hidden-files switch, the transfer options and the clipboard.
import { create } from "zustand";
import { persist } from "zustand/middleware";

import type { Location } from "./bookmarks";
import type { Draft } from "./editCopies";
import { emptyHistory, type FolderHistory } from "./history";

export interface TransferOptions {
  preserveModified: boolean;
  preservePermissions: boolean;
  rejectSymlinks: boolean;
}

export interface FileClipboard {
  side: "local" | "remote";
  hostId?: string;
  entries: Array<{ path: string; name: string; kind: string }>;
  cut: boolean;
}

interface FileWorkspace {
  locations: Location[];
  lastRemotePaths: Record<string, string>;
  // "local", or a host id.
  history: Record<string, FolderHistory>;
  showHidden: boolean;
  options: TransferOptions;
  clipboard: FileClipboard | null;
  // Remote edit copies, kept across runs so that an unsent edit is not lost.
  drafts: Draft[];
  setLocations(locations: Location[]): void;
  setLastRemotePath(hostId: string, path: string): void;
  setHistory(side: string, history: FolderHistory): void;
  setShowHidden(show: boolean): void;
  setClipboard(clipboard: FileClipboard | null): void;
  setOptions(patch: Partial<TransferOptions>): void;
  putDraft(draft: Draft): void;
  removeDraft(id: string): void;
}

export const FILE_WORKSPACE_KEY = "ombrel-file-workspace-v1";

export const useFileWorkspace = create<FileWorkspace>()(
  persist(
    (set) => ({
      locations: [],
      lastRemotePaths: {},
      history: {},
      showHidden: false,
      options: { preserveModified: false, preservePermissions: false, rejectSymlinks: false },
      clipboard: null,
      drafts: [],
      setLocations: (locations) => set({ locations }),
      setLastRemotePath: (hostId, path) => set((s) => ({ lastRemotePaths: { ...s.lastRemotePaths, [hostId]: path } })),
      setHistory: (side, history) => set((s) => ({ history: { ...s.history, [side]: history } })),
      setShowHidden: (showHidden) => set({ showHidden }),
      setClipboard: (clipboard) => set({ clipboard }),
      setOptions: (patch) => set((s) => ({ options: { ...s.options, ...patch } })),
      putDraft: (draft) => set((s) => ({ drafts: s.drafts.some((d) => d.id === draft.id) ? s.drafts.map((d) => (d.id === draft.id ? draft : d)) : [...s.drafts, draft] })),
      removeDraft: (id) => set((s) => ({ drafts: s.drafts.filter((d) => d.id !== id) })),
    }),
    { name: FILE_WORKSPACE_KEY, version: 1 },
  ),
);

export const historyOf = (side: string) => useFileWorkspace.getState().history[side] ?? emptyHistory();
