// Opening a file in a preview tab: local files as they are, remote files first downloaded
// into the editor's scratch folder. The file transfer view and terminal path links both
// come through here.
import { core as appCore } from "../bridge";
import type { Core } from "../bridge/core";
import { describeError, t } from "../i18n";
import { confirmDialog } from "../stores/modalStore";
import { toast, useToastStore } from "../stores/toastStore";
import { useViewStore } from "../stores/viewStore";
import { useWorkspaceStore, type PreviewDescriptor } from "../stores/workspaceStore";
import { baseName, exceedsLimit, limitInMiB, providerFor, type PreviewProvider } from "./providers";
import { awaitTransfer } from "./transferWait";

export interface PreviewTarget {
  source: "local" | "remote";
  path: string;
  sessionId?: string;
  size?: number;
}

// The saved host a remote file came from, when the caller knows it.
export interface RemoteOrigin {
  hostId?: string;
  hostName?: string;
}

export function openFilePreview(target: PreviewTarget): void {
  void openPreviewWith(appCore, target);
}

const newId = () => (crypto.randomUUID ? crypto.randomUUID() : `${Date.now()}-${Math.random().toString(16).slice(2)}`);

function refuseTooLarge(provider: PreviewProvider, name: string, size: number | undefined): boolean {
  if (!exceedsLimit(provider, size)) return false;
  toast.error(t("preview.open.tooLargeTitle"), t("preview.open.tooLargeBody", { name, limit: limitInMiB(provider.limit!) }));
  return true;
}

// Runs a download under a running notice with a cancel button. True when it finished; a
// cancel abandons the result, a failure turns the notice into the failure for 3.6 s.
export async function downloadWithNotice(core: Core, name: string, title: string, start: () => Promise<string>): Promise<boolean> {
  let cancelled = false;
  let transferId: string | null = null;
  const store = useToastStore.getState();
  const noticeId = toast.running(title, {
    onCancel: () => {
      cancelled = true;
      if (transferId) core.invoke("transfer_cancel", { transferId }).catch(() => {});
      store.dismiss(noticeId);
    },
  });
  try {
    transferId = await start();
    if (cancelled) {
      core.invoke("transfer_cancel", { transferId }).catch(() => {});
      return false;
    }
    await awaitTransfer(core, transferId);
    if (cancelled) return false;
    store.dismiss(noticeId);
    return true;
  } catch (error) {
    if (!cancelled) {
      store.update(noticeId, { kind: "error", title: t("preview.open.downloadFailed", { name }), description: describeError(error), duration: 3600, onCancel: undefined });
    }
    return false;
  }
}

// A remote file without a provider: downloaded into the download folder on request, then shown
// in the system's file manager.
export async function offerDownload(core: Core, sessionId: string, remotePath: string): Promise<void> {
  const name = baseName(remotePath);
  const yes = await confirmDialog(t("preview.open.downloadTitle"), `${t("preview.open.downloadBody", { name })}\n${remotePath}`, t("preview.open.download"), t("preview.open.cancel"));
  if (!yes) return;
  try {
    const folder = await core.invoke<string>("fs_default_download_dir");
    const localPath = `${folder.replace(/\/+$/, "")}/${name}`;
    const done = await downloadWithNotice(core, name, t("preview.open.downloading", { name }), () => core.invoke<string>("sftp_download", { sessionId, remotePath, localPath }));
    if (done) await core.invoke("reveal_in_dir", { path: localPath });
  } catch (error) {
    toast.error(t("preview.open.downloadFailed", { name }), describeError(error));
  }
}

// The tab belongs to the workspace, which a full view (the file transfer view) would cover:
// the workspace comes to the front with it.
function showPreviewTab(preview: PreviewDescriptor): void {
  useWorkspaceStore.getState().openPreviewTab(preview);
  useViewStore.getState().show("terminals");
}

export async function openPreviewWith(core: Core, target: PreviewTarget, origin: RemoteOrigin = {}): Promise<void> {
  const name = baseName(target.path);
  const provider = providerFor(target.path);
  if (!provider) {
    if (target.source === "local") await core.invoke("reveal_in_dir", { path: target.path }).catch((e) => toast.error(describeError(e)));
    else if (target.sessionId) await offerDownload(core, target.sessionId, target.path);
    return;
  }
  if (refuseTooLarge(provider, name, target.size)) return;
  if (target.source === "local") {
    showPreviewTab({ localPath: target.path, fileName: name, providerId: provider.id, source: { kind: "local" } });
    return;
  }
  const sessionId = target.sessionId;
  if (!sessionId) {
    toast.error(t("preview.open.noSession"));
    return;
  }
  try {
    const folder = await core.invoke<string>("editor_temp_dir");
    const localPath = `${folder.replace(/\/+$/, "")}/preview-${newId()}-${name}`;
    const start = () =>
      core.invoke<string>("transfer_start", {
        sessionId,
        direction: "download",
        kind: "file",
        localPath,
        remotePath: target.path,
        presentation: { priority: "preview", ...(origin.hostId ? { hostId: origin.hostId } : {}), ...(origin.hostName ? { hostName: origin.hostName } : {}) },
      });
    if (!(await downloadWithNotice(core, name, t("preview.loading", { name }), start))) return;
    showPreviewTab({ localPath, fileName: name, providerId: provider.id, source: { kind: "remote", hostId: origin.hostId, hostName: origin.hostName, remotePath: target.path } });
  } catch (error) {
    toast.error(t("preview.open.downloadFailed", { name }), describeError(error));
  }
}
