// The rows of a pane: what a listing reply holds, the order the columns give and the filter.
export type EntryKind = "dir" | "file" | "symlink";

export interface FileEntry {
  name: string;
  path: string;
  kind: EntryKind;
  size?: number;
  // Seconds since the epoch.
  modified?: number;
  permissions?: string;
  owner?: string;
  group?: string;
}

export type SortKey = "name" | "size" | "permissions" | "owner" | "modified";
export type Direction = "asc" | "desc";

export interface PaneSort {
  key: SortKey;
  direction: Direction;
}

export const INITIAL_SORT: PaneSort = { key: "name", direction: "asc" };

type Obj = Record<string, unknown>;
const text = (value: unknown) => (typeof value === "string" ? value : undefined);
const number = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : undefined);

// Rows without a name or path are dropped: nothing could be done with them.
export function parseEntries(reply: unknown): FileEntry[] {
  if (!Array.isArray(reply)) return [];
  const entries: FileEntry[] = [];
  for (const raw of reply as Obj[]) {
    if (!raw || typeof raw !== "object") continue;
    const name = text(raw.name);
    const path = text(raw.path);
    if (!name || !path) continue;
    const kind: EntryKind = raw.kind === "dir" || raw.kind === "symlink" ? raw.kind : "file";
    entries.push({ name, path, kind, size: number(raw.size), modified: number(raw.modified), permissions: text(raw.permissions), owner: text(raw.owner), group: text(raw.group) });
  }
  return entries;
}

const names = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });
const texts = new Intl.Collator(undefined);

function compareBy(key: SortKey, a: FileEntry, b: FileEntry): number {
  switch (key) {
    case "size":
    case "modified":
      return (a[key] ?? 0) - (b[key] ?? 0);
    case "permissions":
    case "owner":
      return texts.compare(a[key] ?? "", b[key] ?? "");
    default:
      return names.compare(a.name, b.name);
  }
}

// Folders stay on top whichever way the rest is sorted.
export function compareEntries(sort: PaneSort, a: FileEntry, b: FileEntry): number {
  const folders = Number(b.kind === "dir") - Number(a.kind === "dir");
  if (folders) return folders;
  const order = compareBy(sort.key, a, b);
  return sort.direction === "desc" ? -order : order;
}

// A click on the current key flips it; a new key starts with the biggest or newest first
// for sizes and times, alphabetical otherwise.
export function nextSort(current: PaneSort, key: SortKey): PaneSort {
  if (current.key === key) return { key, direction: current.direction === "asc" ? "desc" : "asc" };
  return { key, direction: key === "size" || key === "modified" ? "desc" : "asc" };
}

export function shownEntries(entries: readonly FileEntry[], filter: string, showHidden: boolean, sort: PaneSort): FileEntry[] {
  const needle = filter.trim().toLowerCase();
  return entries
    .filter((e) => (showHidden || !e.name.startsWith(".")) && (!needle || e.name.toLowerCase().includes(needle)))
    .sort((a, b) => compareEntries(sort, a, b));
}
