// Remote edit copies: a remote file downloaded into the editor's scratch folder, edited there
// (built-in editor or an external one) and uploaded back when its local revision moves. A
// save compares the server's copy with the one the edit started from, so that a change made
// on the server meanwhile is not overwritten without asking.
import type { Invoke } from "../bridge";
import { describeError } from "../i18n";
import { freeName, type ConflictAction, type ConflictQuestion } from "./conflicts";
import { baseName, joinPath, parentPath } from "./paths";

export const EDITOR_LIMIT = 2 * 1024 * 1024;

const TEXT_EXTENSIONS = new Set(
  (
    "txt md markdown rst adoc json json5 jsonc yaml yml toml ini cfg conf env xml html htm css scss sass less js mjs cjs jsx ts tsx vue svelte " +
    "py rb go rs java kt swift c cc cpp cxx h hh hpp hxx m mm php pl lua r dart scala clj ex exs elm erl hs ml sh bash zsh fish ps1 bat cmd " +
    "sql graphql gql proto diff patch log csv tsv"
  ).split(" "),
);

export function isTextLike(name: string): boolean {
  if (name.startsWith(".")) return true;
  const dot = name.lastIndexOf(".");
  return dot >= 0 && TEXT_EXTENSIONS.has(name.slice(dot + 1).toLowerCase());
}

// Whether the built-in editor takes the file; an external editor takes any regular file.
export const fitsBuiltInEditor = (name: string, size: number) => isTextLike(name) && size <= EDITOR_LIMIT;

export interface Baseline {
  size: number;
  modified: number | null;
}

export interface Draft {
  id: string;
  hostId: string;
  hostName: string;
  localPath: string;
  remotePath: string;
  baseline: Baseline;
  savedRevision: string;
  error?: string;
  external: boolean;
  // Duplicates made for uploads that did not finish, kept until the draft ends.
  uploadCopies: string[];
}

interface RemoteStat {
  kind?: string;
  size?: number;
  modified?: number | null;
}

interface LocalStat {
  revision: string;
  size: number;
}

export interface EditCopyDeps {
  invoke: Invoke;
  // Resolves when the transfer ended well, rejects with its error text otherwise.
  awaitTransfer(transferId: string): Promise<void>;
  sessionFor(hostId: string): string | null;
  decide(question: ConflictQuestion): Promise<ConflictAction>;
  newId(): string;
  drafts: {
    list(): Draft[];
    put(draft: Draft): void;
    remove(id: string): void;
  };
}

export const MISSING_REMOTE = "remote file is missing or is not a regular file";
export const NO_SESSION = "remote connection unavailable";
const CHANGED_WHILE_PREPARING = "file changed while preparing upload; save again";
const NOT_VERIFIED = "uploaded file could not be verified";
export const SKIPPED = "skipped: the remote file changed since the edit began";

const baselineOf = (stat: RemoteStat): Baseline => ({ size: stat.size ?? 0, modified: stat.modified ?? null });
const sameBaseline = (a: Baseline, b: Baseline) => a.size === b.size && a.modified === b.modified;

export type SaveOutcome = "unchanged" | "saved" | "skipped";

export class EditCopies {
  // One save at a time per draft: later ones wait for the running one.
  private readonly saving = new Map<string, Promise<unknown>>();

  constructor(private readonly deps: EditCopyDeps) {}

  private session(hostId: string): string {
    const sessionId = this.deps.sessionFor(hostId);
    if (!sessionId) throw new Error(NO_SESSION);
    return sessionId;
  }

  private async remoteFile(sessionId: string, path: string): Promise<RemoteStat> {
    const stat = await this.deps.invoke<RemoteStat | null>("sftp_stat", { sessionId, path }).catch(() => null);
    if (!stat || stat.kind !== "file") throw new Error(MISSING_REMOTE);
    return stat;
  }

  private localStat(path: string): Promise<LocalStat> {
    return this.deps.invoke<LocalStat>("editor_local_stat", { path });
  }

  // The core lists these transfers in the dock as well: named by the host and grouped into
  // one task per edit copy. A copy works without it, so a refusal is ignored.
  private describe(transferId: string, host: { hostId: string; hostName: string }, draftId: string): void {
    const presentation = { hostId: host.hostId, hostName: host.hostName, taskId: draftId, parentId: null };
    this.deps.invoke("transfer_describe", { transferId, presentation }).catch(() => {});
  }

  draft(id: string): Draft | undefined {
    return this.deps.drafts.list().find((d) => d.id === id);
  }

  async open(host: { hostId: string; hostName: string }, remotePath: string, external: boolean): Promise<Draft> {
    const sessionId = this.session(host.hostId);
    const stat = await this.remoteFile(sessionId, remotePath);
    const folder = await this.deps.invoke<string>("editor_temp_dir");
    const id = this.deps.newId();
    const localPath = joinPath(folder, `${id}__${baseName(remotePath)}`);
    const transferId = await this.deps.invoke<string>("sftp_download", { sessionId, remotePath, localPath });
    this.describe(transferId, host, id);
    await this.deps.awaitTransfer(transferId);
    const local = await this.localStat(localPath);
    const draft: Draft = { id, ...host, localPath, remotePath, baseline: baselineOf(stat), savedRevision: local.revision, external, uploadCopies: [] };
    this.deps.drafts.put(draft);
    return draft;
  }

  save(id: string, force = false): Promise<SaveOutcome> {
    const before = this.saving.get(id) ?? Promise.resolve();
    const run = before.catch(() => undefined).then(() => this.saveNow(id, force));
    this.saving.set(id, run);
    return run;
  }

  // Waits for the running save, if any, without caring how it ended.
  settled(id: string): Promise<void> {
    return (this.saving.get(id) ?? Promise.resolve()).then(
      () => undefined,
      () => undefined,
    );
  }

  private update(id: string, patch: Partial<Draft>): Draft | undefined {
    const draft = this.draft(id);
    if (!draft) return undefined;
    const next = { ...draft, ...patch };
    this.deps.drafts.put(next);
    return next;
  }

  private async saveNow(id: string, force: boolean): Promise<SaveOutcome> {
    const draft = this.draft(id);
    if (!draft) return "unchanged";
    const local = await this.localStat(draft.localPath);
    if (local.revision === draft.savedRevision && !force) return "unchanged";
    const { invoke } = this.deps;
    let copy: string | null = null;
    try {
      const sessionId = this.session(draft.hostId);
      const remote = await this.remoteFile(sessionId, draft.remotePath).catch(() => null);
      let target = draft.remotePath;
      if (remote && !sameBaseline(baselineOf(remote), draft.baseline)) {
        const action = await this.deps.decide({ direction: "upload", name: baseName(draft.remotePath), newSize: local.size, existingSize: remote.size ?? 0 });
        if (action === "skip") {
          this.update(id, { error: SKIPPED });
          return "skipped";
        }
        if (action === "rename") {
          const folder = parentPath(draft.remotePath);
          const taken = (name: string) => invoke("sftp_stat", { sessionId, path: joinPath(folder, name) }).then(() => true, () => false);
          target = joinPath(folder, await freeName(baseName(draft.remotePath), taken));
        }
      }
      const folder = await invoke<string>("editor_temp_dir");
      copy = joinPath(folder, `save-${this.deps.newId()}-${baseName(draft.remotePath)}`);
      await invoke("fs_copy_file", { src: draft.localPath, dest: copy });
      const copied = await this.localStat(draft.localPath);
      if (copied.revision !== local.revision) {
        await invoke("editor_local_remove", { path: copy }).catch(() => {});
        copy = null;
        throw new Error(CHANGED_WHILE_PREPARING);
      }
      const transferId = await invoke<string>("sftp_upload", { sessionId, localPath: copy, remotePath: target });
      this.describe(transferId, draft, id);
      await this.deps.awaitTransfer(transferId);
      const uploaded = await this.remoteFile(sessionId, target).catch(() => {
        throw new Error(NOT_VERIFIED);
      });
      await invoke("editor_local_remove", { path: copy }).catch(() => {});
      const leftovers = await this.removeCopies(this.draft(id)?.uploadCopies ?? []);
      this.update(id, { remotePath: target, savedRevision: local.revision, baseline: baselineOf(uploaded), error: undefined, uploadCopies: leftovers });
      return "saved";
    } catch (error) {
      const text = error instanceof Error ? error.message : describeError(error);
      const current = this.draft(id);
      this.update(id, { error: copy ? `${text} · ${copy}` : text, uploadCopies: copy && current ? [...current.uploadCopies, copy] : (current?.uploadCopies ?? []) });
      throw error;
    }
  }

  // The duplicates that could not be removed.
  private async removeCopies(paths: readonly string[]): Promise<string[]> {
    const kept: string[] = [];
    for (const path of paths) await this.deps.invoke("editor_local_remove", { path }).catch(() => kept.push(path));
    return kept;
  }

  // Ends the edit: waits for a running save, removes the duplicates and the copy, and
  // forgets the draft.
  async discard(id: string): Promise<void> {
    await this.settled(id);
    const draft = this.draft(id);
    if (!draft) return;
    await this.removeCopies([...draft.uploadCopies, draft.localPath]);
    this.deps.drafts.remove(id);
    this.saving.delete(id);
  }

  // An external editor's copy, checked every period: each new revision is saved while the
  // draft carries no error. Returns the stop function.
  watch(id: string, onFailure: (error: unknown) => void, periodMs = 1000): () => void {
    let busy = false;
    const timer = setInterval(() => {
      const draft = this.draft(id);
      if (!draft) return clearInterval(timer);
      if (busy || draft.error) return;
      busy = true;
      this.save(id)
        .catch(onFailure)
        .finally(() => (busy = false));
    }, periodMs);
    return () => clearInterval(timer);
  }
}
