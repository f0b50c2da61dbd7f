// The transfer dock's rows: transfers as the core reports them, grouped into the tasks of
// the actions that started them.
export type TransferState = "running" | "paused" | "error" | "done";

export interface TransferRecord {
  id: string;
  fileName?: string;
  direction?: "upload" | "download";
  kind?: "file" | "dir";
  hostId?: string | null;
  hostName?: string;
  taskId?: string;
  parentId?: string | null;
  sessionId?: string;
  localPath?: string;
  remotePath?: string;
  transferred?: number;
  total?: number;
  done?: boolean;
  paused?: boolean;
  error?: string | null;
  waitingForConnection?: boolean;
  queued?: boolean;
  bytesPerSecond?: number | null;
  etaSeconds?: number | null;
  stage?: string;
  totalFiles?: number;
  completedFiles?: number;
  currentFile?: string;
  managed?: boolean;
  revision?: number;
  conflictRequest?: number;
  conflictGroup?: string | null;
  needsConflicts?: Array<{ remotePath: string; localPath: string; size: number; existingSize: number }>;
  skippedSymlinks?: number;
  detailCount?: number;
  // Paths the core left alone (a conflict answered by skip, a link it does not follow).
  skippedPaths?: number;
  // Set by the interface for a start that failed before the core knew the transfer.
  startedAt?: number;
}

export function transferState(t: TransferRecord): TransferState {
  if (t.waitingForConnection) return t.paused ? "paused" : "running";
  if (t.error) return "error";
  if (t.done && !t.paused) return "done";
  if (t.paused) return "paused";
  return "running";
}

// What a transfer's row says. A file left alone at a conflict ends done at its full size like
// a copied one; a folder's skipped paths are listed among its results instead.
export function rowState(t: TransferRecord): TransferState | "skipped" {
  const state = transferState(t);
  return state === "done" && t.kind !== "dir" && (t.skippedPaths ?? 0) > 0 ? "skipped" : state;
}

export interface TransferTask {
  id: string;
  aggregate: TransferRecord | null;
  children: TransferRecord[];
  state: TransferState;
  transferred: number;
  total: number;
  label: string;
  hostName: string;
}

export function taskState(parts: readonly TransferRecord[]): TransferState {
  const states = parts.map(transferState);
  if (states.includes("error")) return "error";
  if (states.includes("paused")) return "paused";
  if (states.includes("running")) return "running";
  return "done";
}

// A folder transfer is its task's aggregate and gives the totals; without one the
// children's sizes are summed.
export function groupTasks(records: readonly TransferRecord[]): TransferTask[] {
  const byTask = new Map<string, TransferRecord[]>();
  for (const record of records) {
    const key = record.taskId || record.id;
    byTask.set(key, [...(byTask.get(key) ?? []), record]);
  }
  return [...byTask].map(([id, parts]) => {
    const aggregate = parts.find((p) => p.kind === "dir") ?? null;
    const children = parts.filter((p) => p !== aggregate);
    const sum = (key: "transferred" | "total") => (aggregate ? (aggregate[key] ?? 0) : children.reduce((n, c) => n + (c[key] ?? 0), 0));
    const first = aggregate ?? children[0];
    return {
      id,
      aggregate,
      children,
      state: taskState(parts),
      transferred: sum("transferred"),
      total: sum("total"),
      label: parts.length > 1 && !aggregate ? `${first.fileName ?? first.id} +${parts.length - 1}` : (first.fileName ?? first.id),
      hostName: first.hostName ?? "",
    };
  });
}

export type DockFilter = "all" | TransferState;

export function filterTasks(tasks: readonly TransferTask[], filter: DockFilter, search: string): TransferTask[] {
  const words = search.trim().toLowerCase().split(/\s+/).filter(Boolean);
  return tasks.filter((task) => {
    if (filter !== "all" && task.state !== filter) return false;
    const haystack = [task.label, task.hostName, ...task.children.flatMap((c) => [c.fileName ?? "", c.hostName ?? ""])].join("\n").toLowerCase();
    return words.every((w) => haystack.includes(w));
  });
}

export type DockSort = "time" | "name" | "size";

// Tasks arrive newest first; "time" keeps that order, the others sort by label (numbers in
// names compared as numbers) or by total size, largest first.
export function sortTasks(tasks: readonly TransferTask[], key: DockSort): TransferTask[] {
  if (key === "time") return [...tasks];
  const byName = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });
  return [...tasks].sort((a, b) => (key === "name" ? byName.compare(a.label, b.label) : b.total - a.total));
}
