// What a clicked path link of a terminal does: a folder opens in the file transfer view, a
// file with a provider in a preview tab, any other file is revealed (local) or offered for
// download (SSH).
import type { Core } from "../bridge/core";
import { describeError, t } from "../i18n";
import { useFileViewRequestStore, type FolderRequest } from "../stores/fileViewRequestStore";
import { useHostStore } from "../stores/hostStore";
import { toast } from "../stores/toastStore";
import { useViewStore } from "../stores/viewStore";
import { offerDownload, openPreviewWith } from "./openPreview";
import { providerFor } from "./providers";

export interface LinkPane {
  kind: string;
  hostId?: string;
  hostName?: string;
}

interface LocalStat {
  size: number;
  isDir: boolean;
}

interface RemoteEntry {
  kind: string;
  size: number;
}

const missing = (path: string): void => void toast.error(t("preview.open.missing", { path }));

function showFolder(request: FolderRequest) {
  useFileViewRequestStore.getState().ask(request);
  useViewStore.getState().show("files");
}

async function withHome(core: Core, path: string): Promise<string> {
  if (!path.startsWith("~")) return path;
  try {
    const home = await core.invoke<string>("fs_home");
    return home.replace(/\/+$/, "") + path.slice(1);
  } catch {
    return path;
  }
}

async function openLocal(core: Core, text: string): Promise<void> {
  const path = await withHome(core, text);
  let stat: LocalStat;
  try {
    stat = await core.invoke<LocalStat>("editor_local_stat", { path });
  } catch {
    return missing(path);
  }
  if (stat.isDir) return showFolder({ side: "local", path });
  await openPreviewWith(core, { source: "local", path, size: stat.size });
}

// SFTP reads a relative path from the login folder, which is where "~/" points.
const remoteForm = (path: string) => (path === "~" ? "." : path.startsWith("~/") ? path.slice(2) || "." : path);

async function openRemote(core: Core, pane: LinkPane, text: string): Promise<void> {
  const host = pane.hostId ? useHostStore.getState().hosts.find((h) => h.id === pane.hostId) : undefined;
  let sessionId: string | null = null;
  if (host) {
    try {
      sessionId = await core.invoke<string>("connection_ensure", { host, owner: "file" });
    } catch {
      sessionId = null;
    }
  }
  if (!sessionId) {
    toast.error(t("preview.open.noSession"));
    return;
  }
  const path = remoteForm(text);
  let entry: RemoteEntry | null;
  try {
    entry = await core.invoke<RemoteEntry | null>("sftp_stat", { sessionId, path });
  } catch {
    entry = null;
  }
  if (!entry) return missing(text);
  if (entry.kind === "dir") return showFolder({ side: "remote", hostId: pane.hostId!, path });
  if (!providerFor(path)) return offerDownload(core, sessionId, path);
  await openPreviewWith(core, { source: "remote", path, sessionId, size: entry.size }, { hostId: pane.hostId, hostName: pane.hostName ?? host?.name });
}

export async function openTerminalPath(core: Core, pane: LinkPane, path: string): Promise<void> {
  try {
    if (pane.kind === "ssh") await openRemote(core, pane, path);
    else await openLocal(core, path);
  } catch (error) {
    toast.error(describeError(error));
  }
}
