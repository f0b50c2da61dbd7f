import { create } from "zustand";

// What the view shows about a pane outside its emulator: a mark after a notice or bell in a
// hidden pane, the progress a program reported, a short flash for the visual bell.
export interface PaneSignal {
  marked?: boolean;
  progress?: { state: number; value: number } | null;
  flash?: number;
  // The folder the shell last reported.
  cwd?: string;
}

interface PaneSignals {
  panes: Record<string, PaneSignal>;
  set(paneId: string, patch: Partial<PaneSignal>): void;
  clear(paneId: string): void;
}

export const usePaneSignals = create<PaneSignals>((set) => ({
  panes: {},
  set: (paneId, patch) => set((s) => ({ panes: { ...s.panes, [paneId]: { ...s.panes[paneId], ...patch } } })),
  clear: (paneId) =>
    set((s) => {
      const { [paneId]: _, ...rest } = s.panes;
      return { panes: rest };
    }),
}));

// OSC 9;4: "4;" state ";" value, state 0 to 4 and value 0 to 100.
export function parseProgress(data: string): { state: number; value: number } | null {
  const m = /^4;([0-4])(?:;(\d{1,3}))?$/.exec(data);
  if (!m) return null;
  return { state: Number(m[1]), value: Math.min(100, Number(m[2] ?? 0)) };
}
