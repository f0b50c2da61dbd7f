// What a finished transfer did path by path, and starting one path of it again. A folder
// transfer that failed on a few files lists each of them; retrying one of them starts a file
// transfer of its own in the same task, so that the files that did arrive are left alone.
import type { Invoke } from "../bridge";
import { t } from "../i18n";
import type { TransferRecord } from "./transferTasks";

export interface PathResult {
  path: string;
  target: string | null;
  outcome: string;
  message: string | null;
}

export interface ResultRow extends PathResult {
  part: TransferRecord;
  // The transfer already started again for this path, if any.
  retried: TransferRecord | null;
}

export interface RestartDeps {
  invoke: Invoke;
  hostKnown(hostId: string): boolean;
  options(): unknown;
}

const RETRYABLE = new Set(["failed", "cancelled"]);

// A result names its source as `path`: the local file of an upload, the remote one of a
// download; the other end is its `target`.
export function endsOf(direction: TransferRecord["direction"], result: PathResult): { localPath: string; remotePath: string } | null {
  if (!result.target) return null;
  return direction === "upload" ? { localPath: result.path, remotePath: result.target } : { localPath: result.target, remotePath: result.path };
}

function sameEnds(record: TransferRecord, ends: { localPath: string; remotePath: string }): boolean {
  return record.localPath === ends.localPath && record.remotePath === ends.remotePath;
}

// The transfer that was started for this path of the part, among every transfer known.
function retryOf(part: TransferRecord, result: PathResult, known: readonly TransferRecord[]): TransferRecord | null {
  const ends = endsOf(part.direction, result);
  return ends ? (known.find((r) => r.parentId === part.id && sameEnds(r, ends)) ?? null) : null;
}

// The results of every part the core keeps, in part order, each paired with its retry.
export async function loadResults(invoke: Invoke, parts: readonly TransferRecord[], known: readonly TransferRecord[]): Promise<ResultRow[]> {
  const kept = parts.filter((p) => p.managed);
  const lists = await Promise.all(kept.map((part) => invoke<PathResult[]>("transfer_results", { transferId: part.id })));
  return kept.flatMap((part, i) => lists[i].map((result) => ({ ...result, part, retried: retryOf(part, result, known) })));
}

// Pairs shown rows with the retries started since they were loaded.
export function withRetries(rows: readonly ResultRow[], known: readonly TransferRecord[]): ResultRow[] {
  return rows.map((row) => {
    const retried = retryOf(row.part, row, known);
    return retried === row.retried ? row : { ...row, retried };
  });
}

// A path retried once is followed by its own transfer, whose row retries it further.
export const canRetryPath = (row: ResultRow) => RETRYABLE.has(row.outcome) && !!row.target && !row.retried;

type Kind = "file" | "dir" | null;

export interface Restart {
  hostId?: string | null;
  hostName?: string;
  taskId: string;
  parentId: string | null;
  direction: "upload" | "download";
  // The kind to send, or how to learn it over the new session.
  kind: Kind | ((sessionId: string) => Promise<Kind>);
  localPath?: string;
  remotePath?: string;
}

// Starts a transfer again over the host's file session as it is now (the one it ran on may
// be gone), grouped into the task it belonged to.
export async function restartTransfer(deps: RestartDeps, restart: Restart): Promise<string> {
  const { hostId, localPath, remotePath } = restart;
  if (!hostId || !localPath || !remotePath) throw new Error(t("dockRestart.needsView"));
  if (!deps.hostKnown(hostId)) throw new Error(t("dockRestart.hostGone"));
  const sessionId = await deps.invoke<string>("connection_session", { hostId, owner: "file" });
  const kind = typeof restart.kind === "function" ? await restart.kind(sessionId) : restart.kind;
  return deps.invoke<string>("transfer_start", {
    sessionId,
    direction: restart.direction,
    kind,
    localPath,
    remotePath,
    presentation: { hostId, hostName: restart.hostName ?? "", taskId: restart.taskId, parentId: restart.parentId, options: deps.options() },
  });
}

// One failed path of a part: a download asks the server whether the path is a folder (a
// folder whose listing failed is retried as a folder); an upload leaves that to the core.
export async function retryPath(deps: RestartDeps, taskId: string, row: ResultRow): Promise<string> {
  const ends = endsOf(row.part.direction, row);
  const direction = row.part.direction === "upload" ? "upload" : "download";
  const remoteKind = async (sessionId: string): Promise<Kind> => {
    const stat = await deps.invoke<{ kind?: string } | null>("sftp_stat", { sessionId, path: ends?.remotePath }).catch(() => null);
    return stat?.kind === "dir" ? "dir" : "file";
  };
  return restartTransfer(deps, { hostId: row.part.hostId, hostName: row.part.hostName, taskId, parentId: row.part.id, direction, kind: direction === "download" ? remoteKind : null, ...ends });
}
