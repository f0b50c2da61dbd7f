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

// Transfers the core keeps, by id. Records carry a revision per transfer: older or equal
// ones are stale (events and the start-up snapshot can cross), and the revision of a removed
// transfer is remembered so that a late record cannot bring it back.
export interface TransferOutcome {
  applied: boolean;
  added: boolean;
  // A record that newly reports the transfer done without an error.
  finished: boolean;
}

interface TransferStore {
  byId: Record<string, Record_>;
  revisions: Record<string, number>;
  // Counts records that added a transfer: the dock opens when it grows.
  added: number;
  apply(record: Record_): TransferOutcome;
}

const IGNORED: TransferOutcome = { applied: false, added: false, finished: false };

export const useTransferStore = create<TransferStore>((set, get) => ({
  byId: {},
  revisions: {},
  added: 0,
  apply: (record) => {
    const id = typeof record.id === "string" ? record.id : null;
    if (!id) return IGNORED;
    const revision = typeof record.revision === "number" ? record.revision : null;
    const { byId, revisions } = get();
    const last = revisions[id];
    if (last !== undefined && (revision === null || revision <= last)) return IGNORED;
    const nextRevisions = revision === null ? revisions : { ...revisions, [id]: revision };
    const held = byId[id];
    if (record.removed === true) {
      const rest = { ...byId };
      delete rest[id];
      set({ byId: rest, revisions: nextRevisions });
      return { applied: true, added: false, finished: false };
    }
    const merged = { ...held, ...record };
    const finished = merged.done === true && !merged.error && !(held?.done === true && !held.error);
    set((s) => ({ byId: { ...s.byId, [id]: merged }, revisions: nextRevisions, added: held ? s.added : s.added + 1 }));
    return { applied: true, added: !held, finished };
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
