// The recordings folder's listing as the view shows it: the recordings among the files, the
// kind filter, the search and the six sorts; and the check a new name must pass.
export type RecordingKind = "cast" | "log";
export type KindFilter = "all" | RecordingKind;
export const SORTS = ["newest", "oldest", "name-asc", "name-desc", "size-desc", "size-asc"] as const;
export type SortOrder = (typeof SORTS)[number];

export interface WalkEntry {
  name: string;
  path: string;
  kind?: string;
  size?: number;
  modified?: number;
}

export interface Recording {
  name: string;
  path: string;
  kind: RecordingKind;
  size?: number;
  modified?: number;
}

export function recordingKind(name: string): RecordingKind | null {
  const lower = name.toLowerCase();
  if (lower.endsWith(".cast")) return "cast";
  if (lower.endsWith(".log") || lower.endsWith(".txt")) return "log";
  return null;
}

// Files and links whose names make them recordings.
export function recordingsOf(entries: WalkEntry[]): Recording[] {
  return entries.flatMap((e) => {
    const kind = recordingKind(e.name);
    if (!kind || (e.kind !== undefined && e.kind !== "file" && e.kind !== "symlink")) return [];
    return [{ name: e.name, path: e.path, kind, size: e.size, modified: e.modified }];
  });
}

// A recording's modification time (seconds) as a date and time in the interface language.
export const recordingTime = (modified: number, language: string) => new Date(modified * 1000).toLocaleString(language);

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

const COMPARE: Record<SortOrder, (a: Recording, b: Recording) => number> = {
  newest: (a, b) => (b.modified ?? 0) - (a.modified ?? 0),
  oldest: (a, b) => (a.modified ?? 0) - (b.modified ?? 0),
  "name-asc": (a, b) => collator.compare(a.name, b.name),
  "name-desc": (a, b) => collator.compare(b.name, a.name),
  "size-desc": (a, b) => (b.size ?? 0) - (a.size ?? 0),
  "size-asc": (a, b) => (a.size ?? 0) - (b.size ?? 0),
};

export function shownRecordings(all: Recording[], options: { kind: KindFilter; search: string; sort: SortOrder; folder: string }): Recording[] {
  const search = options.search.trim().toLowerCase();
  const relative = (path: string) => (path.startsWith(`${options.folder}/`) ? path.slice(options.folder.length + 1) : path);
  return all
    .filter((r) => options.kind === "all" || r.kind === options.kind)
    .filter((r) => !search || r.name.toLowerCase().includes(search) || relative(r.path).toLowerCase().includes(search))
    .sort(COMPARE[options.sort]);
}

// A missing folder lists as empty, without a message.
export const isMissingFolder = (message: string) => /no such file|not found|notfound/i.test(message);

// The trimmed new name, or null when it may not be a file name.
export function checkedRecordingName(name: string): string | null {
  const trimmed = name.trim();
  if (!trimmed || trimmed === "." || trimmed === ".." || /[/\\\0]/.test(trimmed)) return null;
  return trimmed;
}

export const parentOf = (path: string) => path.slice(0, Math.max(path.lastIndexOf("/"), 0)) || "/";
