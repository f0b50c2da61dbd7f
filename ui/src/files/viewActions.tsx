// What the panes' double-clicks, keys, toolbars and menus do, over the view's session.
import type { Services } from "../services/services";
import { hostName } from "../processes/hostSelection";
import { confirmDialog, useModalStore } from "../stores/modalStore";
import { toast } from "../stores/toastStore";
import { prompt } from "../components/workspace/prompt";
import { openFilePreview } from "../preview/openPreview";
import { pickLocalFolder } from "../lib/pickLocalFolder";
import { describeError, t } from "../i18n";
import { ArchiveActions } from "./archiveActions";
import { EditCopyActions } from "./editCopyActions";
import type { FileEntry } from "./entries";
import type { PathResult } from "./fileOperations";
import { runWithProgress } from "./fileOperations";
import type { Side } from "./filesController";
import { useFileWorkspace } from "./fileWorkspaceStore";
import { DEFAULT_RENAME_PATTERN, isValidName, parseMode, renameByPattern } from "./operationInputs";
import { baseName, joinPath } from "./paths";
import { startTransfers, type TransferItem } from "./transferStarts";

const DELETE_NAMES_SHOWN = 5;

const RENAME_PREVIEW_LINES = 20;

export class ViewActions {
  readonly archives: ArchiveActions;
  readonly editCopies: EditCopyActions;

  constructor(private readonly services: Services) {
    this.archives = new ArchiveActions(services);
    this.editCopies = new EditCopyActions(services.core, services.files.editCopies);
  }

  private get session() {
    return this.services.files;
  }

  private get controller() {
    return this.services.files.controller;
  }

  private target() {
    const host = this.controller.hostProfile();
    const sessionId = this.controller.sessionId();
    if (!host || !sessionId) return null;
    return { sessionId, hostId: host.id, hostName: hostName(host) };
  }

  open(side: Side, entry: FileEntry): void {
    if (entry.kind === "dir") {
      void this.controller.load(side, entry.path);
      return;
    }
    void this.transfer(side, [entry]);
  }

  // Remote entries come down into the local folder (or the default download folder); local
  // entries go up into the remote folder.
  async transfer(side: Side, entries: readonly TransferItem[], destination?: string): Promise<void> {
    const target = this.target();
    if (!target) {
      toast.error(t("files.notConnected"));
      return;
    }
    const deps = { invoke: this.services.core.invoke, describe: describeError };
    if (side === "remote") {
      const folder = destination ?? this.controller.pane("local").folder ?? (await this.services.core.invoke<string>("fs_default_download_dir").catch(() => "/tmp"));
      await startTransfers(deps, target, "download", entries, folder);
    } else {
      const folder = destination ?? this.controller.pane("remote").folder;
      if (!folder) return;
      await startTransfers(deps, target, "upload", entries, folder);
    }
  }

  private sessionOf(side: Side): string | null {
    return side === "remote" ? this.controller.sessionId() : null;
  }

  async remove(side: Side): Promise<void> {
    const entries = this.controller.selectedEntries(side);
    if (entries.length === 0 || (side === "remote" && !this.controller.sessionId())) return;
    // The question names what goes: the first few names, and how many more.
    const named = entries
      .slice(0, DELETE_NAMES_SHOWN)
      .map((e) => t("files.deleteName", { name: e.name }))
      .join(t("files.deleteNamesJoin"));
    const more = entries.length - DELETE_NAMES_SHOWN;
    const answer = await useModalStore.getState().open({
      title: t("files.deleteConfirm", { count: entries.length }),
      body: more > 0 ? `${named} ${t("files.deleteMore", { count: more })}` : named,
      buttons: [
        { label: t("files.cancel"), value: "cancel" },
        { label: t("files.action.delete"), value: "ok", danger: true },
      ],
    });
    if (answer !== "ok") return;
    const doneTitle = () => (entries.length === 1 ? t("files.deleted", { name: entries[0].name }) : t("files.deletedMany", { count: entries.length }));
    await this.session.batches.run({ sessionId: this.sessionOf(side), action: "delete", paths: entries.map((e) => e.path) }, t("files.op.deleting", { count: entries.length }), doneTitle);
    this.controller.reload(side);
  }

  async rename(side: Side): Promise<void> {
    const entries = this.controller.selectedEntries(side);
    if (entries.length === 0) return;
    let names: Map<string, string>;
    if (entries.length === 1) {
      const typed = await prompt({ title: t("files.action.rename"), label: t("files.prompt.newName"), initial: entries[0].name });
      if (typed === null) return;
      const name = typed.trim();
      if (!isValidName(name)) return void toast.error(t("files.renameInvalid"));
      names = new Map(name === entries[0].name ? [] : [[entries[0].path, name]]);
    } else {
      const pattern = await prompt({ title: t("files.action.rename"), label: t("files.prompt.pattern"), initial: DEFAULT_RENAME_PATTERN });
      if (pattern === null) return;
      const made = renameByPattern(entries, pattern);
      if (!made.ok) return void toast.error(t(made.reason === "invalid" ? "files.renameInvalid" : "files.renameDuplicate"));
      names = made.names;
      if (names.size === 0) return;
      const lines = [...names].slice(0, RENAME_PREVIEW_LINES).map(([path, name]) => `${baseName(path)} → ${name}`);
      if (!(await confirmDialog(t("files.renameConfirm"), <pre className="rename-preview">{lines.join("\n")}</pre>, t("files.ok"), t("files.cancel")))) return;
    }
    if (names.size === 0) return;
    await this.session.batches.run({ sessionId: this.sessionOf(side), action: "rename", paths: [...names.keys()], names: Object.fromEntries(names) }, t("files.action.rename"), () => null);
    this.controller.reload(side);
  }

  async chmod(): Promise<void> {
    const entries = this.controller.selectedEntries("remote");
    if (entries.length === 0) return;
    const typed = await prompt({ title: t("files.action.chmod"), label: t("files.prompt.mode"), initial: "644" });
    if (typed === null) return;
    const mode = parseMode(typed);
    if (mode === null) return void toast.error(t("files.modeInvalid"));
    let recursive = false;
    if (entries.some((e) => e.kind === "dir")) {
      const choice = await useModalStore.getState().open({
        title: t("files.action.chmod"),
        buttons: [
          { label: t("files.cancel"), value: "cancel" },
          { label: t("files.selectedOnly"), value: "selected" },
          { label: t("files.recursive"), value: "recursive", primary: true },
        ],
      });
      if (choice !== "selected" && choice !== "recursive") return;
      recursive = choice === "recursive";
    }
    await this.session.batches.run({ sessionId: this.sessionOf("remote"), action: "chmod", paths: entries.map((e) => e.path), mode, recursive }, t("files.action.chmod"), () => null);
    this.controller.reload("remote");
  }

  clip(side: Side, cut: boolean): void {
    const entries = this.controller.selectedEntries(side);
    if (entries.length === 0) return;
    useFileWorkspace.getState().setClipboard({ side, hostId: side === "remote" ? (this.controller.state.hostId ?? undefined) : undefined, entries: entries.map(({ path, name, kind }) => ({ path, name, kind })), cut });
  }

  // Pasting works within one side (and one host); after a cut only what did not complete
  // stays on the clipboard.
  async paste(side: Side): Promise<void> {
    const clipboard = useFileWorkspace.getState().clipboard;
    const folder = this.controller.pane(side).folder;
    if (!clipboard || clipboard.side !== side || folder === null) return;
    if (side === "remote" && clipboard.hostId !== this.controller.state.hostId) return;
    const results = await this.session.batches.run(
      { sessionId: this.sessionOf(side), action: clipboard.cut ? "move" : "copy", paths: clipboard.entries.map((e) => e.path), destination: folder },
      t(clipboard.cut ? "files.action.cut" : "files.action.copy"),
      () => null,
    );
    if (clipboard.cut) useFileWorkspace.getState().setClipboard(keptAfterCut(clipboard, results));
    this.controller.reload(side);
  }

  async newFolder(side: Side): Promise<void> {
    const folder = this.controller.pane(side).folder;
    if (folder === null) return;
    const typed = await prompt({ title: t("files.newFolder"), label: t("files.prompt.folderName") });
    const name = typed?.trim();
    if (!name) return;
    const path = joinPath(folder, name);
    const { core } = this.services;
    const sessionId = this.controller.sessionId();
    await runWithProgress(this.session.operationDeps, t("files.op.mkdir"), (opId) =>
      side === "local" ? core.invoke("fs_mkdir_with_progress", { opId, path }) : core.invoke("sftp_mkdir_with_progress", { opId, sessionId, path }),
    );
    this.controller.reload(side);
  }

  async newRemoteFile(): Promise<void> {
    const folder = this.controller.pane("remote").folder;
    const sessionId = this.controller.sessionId();
    if (folder === null || !sessionId) return;
    const typed = await prompt({ title: t("files.newFile"), label: t("files.prompt.fileName") });
    const name = typed?.trim();
    if (!name) return;
    if (name.includes("/")) return void toast.error(t("files.invalidName"), t("files.slashInName"));
    const path = joinPath(folder, name);
    const { core } = this.services;
    const exists = await core.invoke("sftp_stat", { sessionId, path }).then(
      () => true,
      () => false,
    );
    if (exists) return void toast.error(t("files.nameExists"), t("files.nameExistsBody", { name }));
    await core.invoke("sftp_create_file", { sessionId, path }).catch((error) => toast.error(t("files.newFile"), describeError(error)));
    this.controller.reload("remote");
  }

  // The native folder dialog; null when it was dismissed or failed (the failure is told).
  private pickFolder(): Promise<string | null> {
    return pickLocalFolder(this.services.core.invoke);
  }

  async downloadTo(): Promise<void> {
    const entries = this.controller.selectedEntries("remote");
    if (entries.length === 0) return;
    const folder = await this.pickFolder();
    if (folder) await this.transfer("remote", entries, folder);
  }

  // The remote pane's folder, as one folder transfer, into a picked local folder.
  async downloadFolder(): Promise<void> {
    const remote = this.controller.pane("remote").folder;
    if (!remote || remote === "/") return;
    const folder = await this.pickFolder();
    if (folder) await this.transfer("remote", [{ path: remote, kind: "dir" }], folder);
  }

  // A picked local folder, as one folder transfer, into the remote pane's folder.
  async uploadFolder(): Promise<void> {
    if (!this.controller.pane("remote").folder) return;
    const folder = await this.pickFolder();
    if (folder) await this.transfer("local", [{ path: folder, kind: "dir" }]);
  }

  edit(entry: FileEntry): void {
    const target = this.target();
    if (!target) return void toast.error(t("files.notConnected"));
    void this.editCopies.open(target, entry.path, entry.size ?? 0);
  }

  preview(side: Side, entry: FileEntry): void {
    openFilePreview({ source: side, path: entry.path, sessionId: side === "remote" ? this.controller.sessionId() : undefined, size: entry.size });
  }
}

export function keptAfterCut<C extends { entries: Array<{ path: string }> }>(clipboard: C, results: readonly PathResult[]): C | null {
  const completed = new Set(results.filter((r) => r.outcome === "completed").map((r) => r.path));
  const entries = clipboard.entries.filter((e) => !completed.has(e.path));
  return entries.length ? { ...clipboard, entries } : null;
}
