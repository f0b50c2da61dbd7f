// How risky closing a pane, a tab or a space is: a terminal whose shell reports its commands
// (shell-integration marks) is risky only while a command runs; one that never reported any
// cannot be confirmed idle.
import { create } from "zustand";

import { panesOf, type WorkspaceState } from "../stores/workspaceStore";
import { combinedRisk, paneRisk, type CloseRisk } from "./dropTarget";

export type { CloseRisk } from "./dropTarget";

// Pane id → whether a command is running, for panes whose terminal has seen marks: a store,
// so that views showing a risk follow it.
export const useCommandStates = create<{ running: Record<string, boolean> }>(() => ({ running: {} }));

// Terminal views report here whenever a command starts or finishes.
export function reportShellCommand(paneId: string, running: boolean): void {
  if (useCommandStates.getState().running[paneId] === running) return;
  useCommandStates.setState((s) => ({ running: { ...s.running, [paneId]: running } }));
}

export function forgetShellCommand(paneId: string): void {
  if (!(paneId in useCommandStates.getState().running)) return;
  useCommandStates.setState((s) => {
    const { [paneId]: _, ...rest } = s.running;
    return { running: rest };
  });
}

export interface CommandStates {
  get(paneId: string): boolean | undefined;
}
const commandRunning: CommandStates = { get: (paneId) => useCommandStates.getState().running[paneId] };

export const paneCloseRisk = (ws: WorkspaceState, paneId: string, states: CommandStates = commandRunning): CloseRisk =>
  paneRisk(ws.panes[paneId] ? { status: ws.panes[paneId].status, commandRunning: states.get(paneId) } : undefined);

export function tabCloseRisk(ws: WorkspaceState, tabId: string, states: CommandStates = commandRunning): CloseRisk {
  const tab = ws.tabs.find((t) => t.id === tabId);
  return tab ? combinedRisk(panesOf(tab.root).map((id) => paneCloseRisk(ws, id, states))) : "none";
}

// The space's risk and how many of its pages are not known to be safe to close.
export function spaceCloseRisk(ws: WorkspaceState, spaceId: string, states: CommandStates = commandRunning): { risk: CloseRisk; count: number } {
  const risks = ws.tabs.filter((t) => t.spaceId === spaceId).map((t) => tabCloseRisk(ws, t.id, states));
  return { risk: combinedRisk(risks), count: risks.filter((r) => r !== "none").length };
}
