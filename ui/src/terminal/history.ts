import type { SerializeAddon } from "@xterm/addon-serialize";
import type { Terminal } from "@xterm/xterm";

import { t } from "../i18n";
import { useHostStore } from "../stores/hostStore";
import { getSettings } from "../stores/settingsStore";
import type { Pane } from "../stores/workspaceStore";
import { readHistory, writeHistory } from "./historyDb";
import { boundaryLine, fitSnapshot, MAX_RECORDS, pieces, restorableText, type HistoryRecord } from "./historyFormat";

// The 64 most recent snapshots stay in memory to refill a terminal after a reconnect.
const memory = new Map<string, HistoryRecord>();
// What was refilled above each backend's own output, so that a view made again for the same
// backend (a re-render, a layout change) shows it again above the replayed backlog.
const refills = new Map<string, { backendId: string; record: HistoryRecord }>();

export const historyKey = (pane: Pane) => pane.historyId ?? pane.id;

export function storesToDisk(pane: Pane): boolean {
  const s = getSettings();
  if (!s.restoreWorkspaceOnStartup || !s.restoreTerminalHistoryOnStartup) return false;
  return pane.kind !== "ssh" || useHostStore.getState().hosts.some((h) => h.id === pane.hostId);
}

export const keepsHistory = (pane: Pane) => storesToDisk(pane) || getSettings().restoreTerminalHistoryOnReconnect;

export function takeSnapshot(pane: Pane, term: Terminal, serializer: SerializeAddon, backendId: string): void {
  if (!keepsHistory(pane)) return;
  const text = fitSnapshot((lines) => serializer.serialize({ scrollback: lines, excludeModes: true, excludeAltBuffer: true }));
  if (text === null) return;
  const record: HistoryRecord = { id: historyKey(pane), backendId, text, format: "vt1", cols: term.cols, rows: term.rows, updatedAt: Date.now() };
  memory.delete(record.id);
  memory.set(record.id, record);
  while (memory.size > MAX_RECORDS) memory.delete(memory.keys().next().value!);
  if (storesToDisk(pane)) writeHistory(record).catch((error) => console.error("terminal history:", error));
}

// Writes earlier output of this pane above a new session's output.
export async function restoreHistory(term: Terminal, pane: Pane, backendId: string, refit: () => void): Promise<void> {
  const key = historyKey(pane);
  const refill = refills.get(key);
  let record = refill?.backendId === backendId ? refill.record : memory.get(key);
  if (record && record !== refill?.record && (record.backendId === backendId || !getSettings().restoreTerminalHistoryOnReconnect)) record = undefined;
  if (!record && pane.historyId && storesToDisk(pane)) {
    const stored = await readHistory(pane.historyId);
    if (stored && stored.backendId !== backendId) record = stored;
  }
  if (!record) return;
  refills.delete(key);
  refills.set(key, { backendId, record });
  while (refills.size > MAX_RECORDS) refills.delete(refills.keys().next().value!);
  const write = (data: string) => new Promise<void>((resolve) => term.write(data, resolve));
  if (record.format === "vt1") term.resize(record.cols, record.rows);
  for (const piece of pieces(restorableText(record))) await write(piece);
  await write(`\x1b[0m\r\n\x1b[2m${boundaryLine(t("terminal.historyBoundary"))}\x1b[0m\r\n`);
  refit();
}
