import { create } from "zustand";

// Input broadcast groups: while a group of at least two panes broadcasts, what is typed into
// one member is written to every other member as well.
interface BroadcastStore {
  groups: Array<{ id: string; paneIds: string[]; on: boolean }>;
  setGroup(id: string, paneIds: string[], on: boolean): void;
  removeGroup(id: string): void;
}

export const useBroadcastStore = create<BroadcastStore>((set) => ({
  groups: [],
  setGroup: (id, paneIds, on) =>
    set((s) => ({ groups: [...s.groups.filter((g) => g.id !== id), { id, paneIds: [...new Set(paneIds)], on }] })),
  removeGroup: (id) => set((s) => ({ groups: s.groups.filter((g) => g.id !== id) })),
}));

// The other panes that receive what is typed into this one.
export function broadcastTargets(paneId: string): string[] {
  const targets = new Set<string>();
  for (const g of useBroadcastStore.getState().groups) {
    if (!g.on || g.paneIds.length < 2 || !g.paneIds.includes(paneId)) continue;
    for (const id of g.paneIds) if (id !== paneId) targets.add(id);
  }
  return [...targets];
}

export const inBroadcastGroup = (paneId: string) => broadcastTargets(paneId).length > 0;

// Writers of the open views by pane id, so a member can reach the others' backends.
const writers = new Map<string, (data: string) => void>();

export function registerBroadcastWriter(paneId: string, write: (data: string) => void): () => void {
  writers.set(paneId, write);
  return () => {
    if (writers.get(paneId) === write) writers.delete(paneId);
  };
}

export function broadcastInput(paneId: string, data: string): void {
  for (const id of broadcastTargets(paneId)) writers.get(id)?.(data);
}
