// Sync failures and per-path reasons as the interface's sentences: a path that went missing
// gets its error sentence, a path that changed under the sync says so with the path, a halted
// deletion names its counts, and the core's fixed reason texts read in the interface's words.
// Anything else shows as the core said it.
import { errorSentence, toAppError } from "../errors/appError";
import { FALLBACK_CODE } from "../errors/codes";

type Translate = (key: string, values?: Record<string, unknown>) => string;

const CHANGED_PATH_PREFIXES = ["sync root changed: ", "path changed during sync; compare again: "];

// A rule run, or a mirror, that stopped before deleting most of one side's files.
export interface DeletionHalt {
  files: number;
  known: number;
  // The side that would lose the files.
  side: "local" | "remote";
  // The other side's folder was empty.
  emptyRoot: boolean;
}

const DELETION_HALT = /^sync halted: (?:(local|remote) root is empty; )?would delete (\d+) of (\d+) files on the (local|remote) side; nothing was deleted$/;

// The core's texts that are always the same, each with its sentence.
const REASONS: Record<string, string> = {
  "conflict: both sides changed, target-only edit, type mismatch or deletion not authorized; neither copy overwritten": "sync.reason.conflict",
  "symbolic link or unsupported file type; not followed": "sync.reason.unsupported",
  "unsupported type or symbolic link; never followed": "sync.reason.unsupported",
  "symbolic links are not followed": "sync.reason.unsupported",
  "excluded by rule": "sync.reason.excluded",
  unchanged: "sync.reason.unchanged",
  "not selected": "sync.reason.notSelected",
  "mirror deletion blocked by an earlier sync failure": "sync.reason.deletionBlocked",
  "sync transfer is incomplete; mirror deletions blocked, compare again after recovery": "sync.reason.transferIncomplete",
  "sync rule is paused or removed": "sync.reason.rulePaused",
  "created directory is missing": "sync.reason.createdMissing",
  "select real parent directories before syncing children": "sync.reason.parentNotFolder",
  "destination has no parent": "sync.reason.noParent",
  "transfer already running": "sync.reason.transferRunning",
  "enable the rule before scanning": "sync.reason.enableFirst",
  "enabled sync rules cannot use overlapping roots": "sync.reason.overlappingRoots",
  "operation already running": "sync.reason.operationRunning",
  "pause the rule and wait before deleting": "sync.reason.pauseBeforeDelete",
  "pause the rule and wait for the current operation before editing": "sync.reason.pauseBeforeEdit",
  "sync root must be a directory": "sync.reason.rootNotFolder",
  "sync root must be a real directory": "sync.reason.rootNotRealFolder",
  "too many or overly long exclusion patterns": "sync.reason.tooManyExclusions",
  "symbolic link rejected by transfer policy": "sync.reason.symlinkRejected",
  "comparison expired; compare again": "sync.reason.comparisonExpired",
  "directories changed since comparison; compare again": "sync.reason.foldersChanged",
  "directory comparison exceeds 200,000 entries; narrow the roots or exclusions": "sync.reason.tooManyEntries",
  "invalid sync rule; use absolute non-root directories and a 2–3600 second interval": "sync.reason.invalidRule",
  "at most 100 sync rules are supported": "sync.reason.tooManyRules",
  "mirror deletions require explicit confirmation": "sync.reason.mirrorNeedsConfirmation",
  "mirror sync cannot target a filesystem root": "sync.reason.mirrorRoot",
  "resolve type conflicts before syncing": "sync.reason.resolveConflicts",
  "sync selection does not match the comparison": "sync.reason.selectionMismatch",
  "sync filename is not valid UTF-8": "sync.reason.nameNotUtf8",
  "name contains a backslash; never synced": "sync.reason.backslashName",
  "name is not valid UTF-8; never synced": "sync.reason.nameNeverUtf8",
};

// The plain text of a failure: the detail of the fallback code, else nothing.
function plainText(failure: unknown): string | null {
  const error = toAppError(failure);
  return error.code === FALLBACK_CODE ? (error.detail ?? "") : null;
}

export function parseDeletionHalt(failure: unknown): DeletionHalt | null {
  const match = DELETION_HALT.exec(plainText(failure) ?? "");
  if (!match) return null;
  return { files: Number(match[2]), known: Number(match[3]), side: match[4] as DeletionHalt["side"], emptyRoot: match[1] !== undefined };
}

export function deletionHaltText(halt: DeletionHalt, t: Translate): string {
  const values = { count: halt.files, known: halt.known, side: t(`sync.progress.${halt.side}`), source: t(`sync.progress.${halt.side === "remote" ? "local" : "remote"}`) };
  return t(halt.emptyRoot ? "sync.halt.emptyRoot" : "sync.halt.mass", values);
}

export function syncFailureText(failure: unknown, t: Translate, language?: string): string {
  const text = plainText(failure) ?? "";
  for (const prefix of CHANGED_PATH_PREFIXES) {
    if (text.startsWith(prefix)) return t("sync.pathChanged", { path: text.slice(prefix.length) });
  }
  const halt = parseDeletionHalt(failure);
  if (halt) return deletionHaltText(halt, t);
  const reason = REASONS[text];
  if (reason) return t(reason);
  return errorSentence(failure, language);
}
