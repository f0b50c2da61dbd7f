// The one-off comparison as the dialog holds it: which rows may and do start selected, the
// summary line, whether a sync may go ahead, the request it sends and the results it shows.
import type { PathResult } from "../files/fileOperations";
import { parseResults } from "../files/fileOperations";

export type ChangeAction = "new" | "changed" | "unchanged" | "mkdir" | "delete" | "blocked" | "skipped";

export interface Change {
  path: string;
  action: ChangeAction;
  size: number;
  directory: boolean;
}

export interface Comparison {
  planId: string;
  changes: Change[];
  skipped: PathResult[];
}

export const DEFAULT_EXCLUDES = [".git", "node_modules", "*.ombrel-part"];

const ACTIONS: readonly ChangeAction[] = ["new", "changed", "unchanged", "mkdir", "delete", "blocked", "skipped"];
const STARTS_SELECTED: ReadonlySet<ChangeAction> = new Set(["new", "changed", "mkdir"]);
const NEVER_SELECTABLE: ReadonlySet<ChangeAction> = new Set(["unchanged", "blocked", "skipped"]);

export function parseComparison(reply: unknown): Comparison {
  const value = (reply && typeof reply === "object" ? reply : {}) as Record<string, unknown>;
  const changes = Array.isArray(value.changes) ? value.changes : [];
  return {
    planId: typeof value.planId === "string" ? value.planId : "",
    changes: changes
      .filter((c) => c && typeof c === "object" && typeof c.path === "string")
      .map((c) => ({
        path: c.path,
        action: ACTIONS.includes(c.action) ? c.action : "skipped",
        size: typeof c.size === "number" ? c.size : 0,
        directory: c.directory === true,
      })),
    skipped: parseResults(value.skipped),
  };
}

// The text of the exclusion box as lines: blank lines dropped, the rest kept as typed.
export const exclusionLines = (text: string) => text.split(/\r?\n/).filter((line) => line.trim() !== "");

export const isSelectable = (change: Change) => !NEVER_SELECTABLE.has(change.action);

export const initialSelection = (changes: readonly Change[]) => new Set(changes.filter((c) => STARTS_SELECTED.has(c.action)).map((c) => c.path));

export function toggleSelection(selected: ReadonlySet<string>, change: Change): Set<string> {
  const next = new Set(selected);
  if (!isSelectable(change)) return next;
  if (!next.delete(change.path)) next.add(change.path);
  return next;
}

export interface Summary {
  new: number;
  changed: number;
  mkdir: number;
  delete: number;
  bytes: number;
}

// Counts of the plan's rows by action; bytes of the selected files that would be copied.
export function summarize(changes: readonly Change[], selected: ReadonlySet<string>): Summary {
  const out: Summary = { new: 0, changed: 0, mkdir: 0, delete: 0, bytes: 0 };
  for (const change of changes) {
    if (change.action === "new" || change.action === "changed" || change.action === "mkdir" || change.action === "delete") out[change.action]++;
    if (selected.has(change.path) && change.action !== "delete" && !change.directory) out.bytes += change.size;
  }
  return out;
}

export type SyncRefusal = "blocked" | "nothingSelected";

export function syncRefusal(changes: readonly Change[], selected: ReadonlySet<string>): SyncRefusal | null {
  if (changes.some((c) => c.action === "blocked")) return "blocked";
  if (!changes.some((c) => selected.has(c.path) && isSelectable(c))) return "nothingSelected";
  return null;
}

export interface SyncRequest {
  opId: string;
  planId: string;
  selected: string[];
  allowDeletes: boolean;
  // The file deletions the user agreed to when asked about deleting most of the target.
  confirmedDeletes?: number;
}

// The selected rows in plan order; deletions are allowed exactly when one is among them.
export function syncRequest(opId: string, comparison: Comparison, selected: ReadonlySet<string>): SyncRequest {
  const rows = comparison.changes.filter((c) => selected.has(c.path) && isSelectable(c));
  return { opId, planId: comparison.planId, selected: rows.map((c) => c.path), allowDeletes: rows.some((c) => c.action === "delete") };
}

export const selectedDeletions = (comparison: Comparison, selected: ReadonlySet<string>) =>
  comparison.changes.filter((c) => c.action === "delete" && selected.has(c.path)).length;

export interface DeletionCount {
  files: number;
  known: number;
}

// What a file row says the target holds: a file on both sides, or one only the target has.
const TARGET_FILE_ACTIONS: ReadonlySet<ChangeAction> = new Set(["changed", "unchanged", "delete"]);

// The selected file deletions against the target's files the plan shows. The core counts
// the target's files from its inventory, which may hold a few more (a file behind a source
// link): the dialog then asks where the core would not insist, never the reverse.
export function deletionCount(comparison: Comparison, selected: ReadonlySet<string>): DeletionCount {
  let files = 0;
  let known = 0;
  for (const change of comparison.changes) {
    if (change.directory || !TARGET_FILE_ACTIONS.has(change.action)) continue;
    known++;
    if (change.action === "delete" && selected.has(change.path)) files++;
  }
  return { files, known };
}

// More than one file and more than half of the target's: the core refuses such a mirror
// until the user confirmed the count.
export const isMassDeletion = ({ files, known }: DeletionCount) => files > 1 && files * 2 > known;

// What the sync did, what the comparison left out, and every row it was not asked to touch.
export function syncResults(applied: readonly PathResult[], comparison: Comparison, request: SyncRequest): PathResult[] {
  const sent = new Set(request.selected);
  const untouched = comparison.changes
    .filter((c) => !sent.has(c.path))
    .map((c): PathResult => ({ path: c.path, target: null, outcome: "skipped", message: c.action === "unchanged" ? "unchanged" : "not selected" }));
  return [...applied, ...comparison.skipped, ...untouched];
}
