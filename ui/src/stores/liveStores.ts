import { create } from "zustand";

// What the core reports about hosts and transfers; each view reads its part.
type Record_ = Record<string, unknown>;

interface RevisionedStore {
  byId: Record<string, Record_>;
  // Applies a report when its revision is newer than the one held for that id.
  apply(id: string, report: Record_): boolean;
  remove(id: string): void;
}

function revisioned() {
  return create<RevisionedStore>((set, get) => ({
    byId: {},
    apply: (id, report) => {
      const held = get().byId[id];
      const rev = (r: Record_ | undefined) => (typeof r?.revision === "number" ? r.revision : -Infinity);
      if (held && rev(report) <= rev(held)) return false;
      set((s) => ({ byId: { ...s.byId, [id]: report } }));
      return true;
    },
    remove: (id) =>
      set((s) => {
        const byId = { ...s.byId };
        delete byId[id];
        return { byId };
      }),
  }));
}

export const useConnectionStore = revisioned();
export const useMonitorStore = revisioned();

interface TransferStore {
  byId: Record<string, Record_>;
  apply(transfer: Record_): void;
}

export const useTransferStore = create<TransferStore>((set) => ({
  byId: {},
  apply: (transfer) => {
    const id = typeof transfer.id === "string" ? transfer.id : null;
    if (id) set((s) => ({ byId: { ...s.byId, [id]: transfer } }));
  },
}));

interface HopProgressStore {
  byHost: Record<string, Record_>;
  set(hostId: string, progress: Record_ | null): void;
}

export const useHopProgressStore = create<HopProgressStore>((set) => ({
  byHost: {},
  set: (hostId, progress) =>
    set((s) => {
      const byHost = { ...s.byHost };
      if (progress) byHost[hostId] = progress;
      else delete byHost[hostId];
      return { byHost };
    }),
}));

export const hostIdOf = (report: Record_): string | null =>
  typeof report.hostId === "string" ? report.hostId : typeof report.id === "string" ? report.id : null;
