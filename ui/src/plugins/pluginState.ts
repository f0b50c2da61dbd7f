// What the plugins page shows of the host: each registered plugin's status and the reasons
// the start-up load skipped plugins.
import { create } from "zustand";

export type PluginStatus = "disabled" | "active" | "error";

interface PluginStateStore {
  status: Record<string, { status: PluginStatus; error?: string }>;
  skipped: Record<string, string>;
  setStatus(id: string, status: PluginStatus, error?: string): void;
  forget(id: string): void;
  skip(id: string, reason: string | null): void;
}

export const usePluginStateStore = create<PluginStateStore>((set) => ({
  status: {},
  skipped: {},
  setStatus: (id, status, error) => set((s) => ({ status: { ...s.status, [id]: error === undefined ? { status } : { status, error } } })),
  forget: (id) =>
    set((s) => {
      const { [id]: _gone, ...status } = s.status;
      return { status };
    }),
  skip: (id, reason) =>
    set((s) => {
      const { [id]: _old, ...skipped } = s.skipped;
      return { skipped: reason === null ? skipped : { ...skipped, [id]: reason } };
    }),
}));
