// Unpacking and making archives: local ones by the core's archive commands, remote ones by
// a shell command on the host, each as an operation with progress.
import { prompt } from "../components/workspace/prompt";
import { describeError, t } from "../i18n";
import type { Services } from "../services/services";
import { hostName } from "../processes/hostSelection";
import { toast } from "../stores/toastStore";
import { archiveKind, remoteCompressCommand, remoteExtractCommand } from "./archives";
import type { FileEntry } from "./entries";
import { runWithProgress } from "./fileOperations";
import type { Side } from "./filesController";
import { baseName, joinPath, parentPath } from "./paths";
import { startTransfers } from "./transferStarts";

const REMOTE_EXTRACT_SECS = 300;
const REMOTE_COMPRESS_SECS = 600;

export interface ToolStatus {
  tar: boolean;
  unzip: boolean;
  zip: boolean;
}

export class ArchiveActions {
  private tools: Promise<ToolStatus> | null = null;

  constructor(private readonly services: Services) {}

  private get controller() {
    return this.services.files.controller;
  }

  // Read once, when first needed.
  private toolStatus(): Promise<ToolStatus> {
    return (this.tools ??= this.services.core.invoke<Partial<ToolStatus>>("local_archive_tool_status").then(
      (s) => ({ tar: s?.tar === true, unzip: s?.unzip === true, zip: s?.zip === true }),
      () => ({ tar: false, unzip: false, zip: false }),
    ));
  }

  private async downloadFolder(): Promise<string> {
    return this.services.core.invoke<string>("fs_default_download_dir").then((d) => d || "/tmp", () => "/tmp");
  }

  async extract(side: Side, entry: FileEntry, ask: boolean): Promise<void> {
    const kind = archiveKind(entry.name);
    if (!kind) return;
    let folder = parentPath(entry.path);
    if (ask) {
      const typed = await prompt({ title: t("files.archive.extractTo"), label: t("files.archive.destination"), initial: folder });
      if (!typed?.trim()) return;
      folder = typed.trim();
    }
    const { core } = this.services;
    const deps = this.services.files.operationDeps;
    if (side === "local") {
      const tools = await this.toolStatus();
      if (!tools.tar && !tools.unzip) return void toast.error(t("files.archive.noExtractTools"));
      await runWithProgress(deps, t("files.archive.extracting"), (opId) => core.invoke("local_extract_with_progress", { opId, archivePath: entry.path, destDir: folder }));
    } else {
      const sessionId = this.controller.sessionId();
      if (!sessionId) return;
      const command = remoteExtractCommand(kind, entry.path, folder);
      await runWithProgress(deps, t("files.archive.extracting"), (opId) => core.invoke("ssh_exec_with_progress", { opId, sessionId, command, timeoutSecs: REMOTE_EXTRACT_SECS }));
    }
    this.controller.reload(side);
  }

  // One entry at a time; a local archive goes up into the remote folder afterwards and a
  // remote one comes down into the download folder.
  async compress(side: Side, entries: readonly FileEntry[], format: "tar.gz" | "zip"): Promise<void> {
    if (entries.length !== 1) return void toast.error(t(side === "local" ? "files.archive.oneLocal" : "files.archive.oneRemote"));
    const [entry] = entries;
    const { core } = this.services;
    const deps = this.services.files.operationDeps;
    const host = this.controller.hostProfile();
    const sessionId = this.controller.sessionId();
    if (side === "local") {
      const tools = await this.toolStatus();
      if (format === "zip" && !tools.zip) return void toast.error(t("files.archive.noZip"));
      if (format === "zip" && entry.kind !== "dir") return void toast.error(t("files.archive.zipFolderOnly"));
      if (format === "tar.gz" && !tools.tar) return void toast.error(t("files.archive.noTar"));
      const name = (await prompt({ title: t("files.archive.compress"), label: t("files.archive.name"), initial: `archive.${format}` }))?.trim();
      if (!name) return;
      const archivePath = joinPath(await this.downloadFolder(), name);
      const made = await runWithProgress(deps, t("files.archive.compressing"), (opId) => core.invoke("local_compress_with_progress", { opId, srcPath: entry.path, archivePath, format }));
      const remoteFolder = this.controller.pane("remote").folder;
      if (!made || !host || !sessionId || !remoteFolder) return;
      await startTransfers({ invoke: core.invoke, describe: describeError }, { sessionId, hostId: host.id, hostName: hostName(host) }, "upload", [{ path: archivePath }], remoteFolder);
      toast.info(t("files.archive.uploading", { archive: name }));
      return;
    }
    const folder = this.controller.pane("remote").folder;
    if (!host || !sessionId || !folder) return;
    const proposed = format === "zip" ? "archive.zip" : `${baseName(folder) || "root"}-bundle.tar.gz`;
    const name = (await prompt({ title: t("files.archive.compress"), label: t("files.archive.name"), initial: proposed }))?.trim();
    if (!name) return;
    const archivePath = joinPath(folder, name);
    const command = remoteCompressCommand(format, archivePath, parentPath(entry.path), entry.name);
    const made = await runWithProgress(deps, t("files.archive.compressing"), (opId) => core.invoke("ssh_exec_with_progress", { opId, sessionId, command, timeoutSecs: REMOTE_COMPRESS_SECS }));
    this.controller.reload("remote");
    if (!made) return;
    await startTransfers({ invoke: core.invoke, describe: describeError }, { sessionId, hostId: host.id, hostName: hostName(host) }, "download", [{ path: archivePath, kind: "file" }], await this.downloadFolder());
    toast.info(t("files.archive.downloading", { archive: name }));
  }
}
