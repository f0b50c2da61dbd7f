import { create } from "zustand";

// The hosts pinned to the resource monitor, in pinning order.
interface MonitorPinStore {
  pinnedHostIds: string[];
  pin(id: string): void;
  unpin(id: string): void;
  toggle(id: string): void;
}

export const useMonitorPinStore = create<MonitorPinStore>((set, get) => ({
  pinnedHostIds: [],
  pin: (id) => set((s) => (s.pinnedHostIds.includes(id) ? {} : { pinnedHostIds: [...s.pinnedHostIds, id] })),
  unpin: (id) => set((s) => ({ pinnedHostIds: s.pinnedHostIds.filter((x) => x !== id) })),
  toggle: (id) => (get().pinnedHostIds.includes(id) ? get().unpin(id) : get().pin(id)),
}));
