import { readEnvironment } from "../terminal/historyDb";
import { useHostStore } from "../stores/hostStore";
import { getSettings } from "../stores/settingsStore";
import type { Pane } from "../stores/workspaceStore";

// The environment a restored pane starts with: its stored record while restoring is on and,
// for an SSH pane, while its host is still saved.
export async function storedEnvironment(pane: Pane): Promise<Record<string, string> | undefined> {
  if (!getSettings().restoreEnvironment || !pane.historyId) return undefined;
  if (pane.kind === "ssh" && !useHostStore.getState().hosts.some((h) => h.id === pane.hostId)) return undefined;
  return readEnvironment(pane.historyId);
}
