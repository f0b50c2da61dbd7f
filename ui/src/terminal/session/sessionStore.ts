import { create } from "zustand";

import type { TerminalSession } from "./terminalSession";

// The open terminal sessions by pane id, and the pane whose find bar is open: the pane
// header and the shortcuts reach a pane's session here, and re-render when it comes or goes.
interface TerminalSessions {
  sessions: Record<string, TerminalSession>;
  findPaneId: string | null;
  add(session: TerminalSession): void;
  remove(session: TerminalSession): void;
  openFind(paneId: string): void;
  closeFind(): void;
}

export const useTerminalSessions = create<TerminalSessions>((set) => ({
  sessions: {},
  findPaneId: null,
  add: (session) => set((s) => ({ sessions: { ...s.sessions, [session.paneId]: session } })),
  remove: (session) =>
    set((s) => {
      if (s.sessions[session.paneId] !== session) return {};
      const { [session.paneId]: _, ...rest } = s.sessions;
      return { sessions: rest, findPaneId: s.findPaneId === session.paneId ? null : s.findPaneId };
    }),
  openFind: (paneId) => set((s) => (s.sessions[paneId] ? { findPaneId: paneId } : {})),
  closeFind: () => set({ findPaneId: null }),
}));
