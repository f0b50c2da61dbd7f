// "文件传输": the local and the remote pane side by side, the host whose files the remote
// pane shows, and the transfer dock.
import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { useStore } from "zustand";

import { fileSessionOf, type FileSession } from "../processes/hostSelection";
import { useServices } from "../services/ServicesContext";
import { useFileViewRequestStore } from "../stores/fileViewRequestStore";
import { useHostStore } from "../stores/hostStore";
import { SyncEntries } from "../sync/SyncEntries";
import { useConnectionStore } from "../stores/liveStores";
import type { HostProfile } from "../config/defaults";
import { BookmarkSide, LocalStar, RemoteStars } from "./BookmarkSide";
import { EditCopiesButton, EditCopiesDialog } from "./EditCopiesDialog";
import { EditCopyEditor } from "./EditCopyEditor";
import { FilePane } from "./FilePane";
import { FILE_DROP_EVENT, paneAt, parseFileDrop } from "./systemDrop";
import { useFileWorkspace } from "./fileWorkspaceStore";
import { TransferDock } from "./TransferDock";
import { ViewActions } from "./viewActions";
import "./files.css";

function useFileSessions(): Record<string, FileSession> {
  const snapshots = useConnectionStore((s) => s.byId);
  return useMemo(() => Object.fromEntries(Object.entries(snapshots).map(([id, snapshot]) => [id, fileSessionOf(snapshot)])), [snapshots]);
}

const hostLabel = (host: HostProfile, fallback: string) => host.name || host.host || fallback;

export function FileTransferView() {
  const { t } = useTranslation();
  const services = useServices();
  const { controller } = services.files;
  const [actions] = useState(() => new ViewActions(services));
  const hosts = useHostStore((s) => s.hosts);
  const sessions = useFileSessions();
  const hostId = useStore(controller.store, (s) => s.hostId);
  const session = useStore(controller.store, (s) => s.session);
  const showHidden = useFileWorkspace((s) => s.showHidden);
  const localFolder = useStore(controller.store, (s) => s.local.folder);
  const remoteFolder = useStore(controller.store, (s) => s.remote.folder);

  useEffect(() => void controller.start(), [controller]);
  useEffect(() => controller.sync(hosts, sessions), [controller, hosts, sessions]);
  // A folder another view asked for (a terminal path link), taken once when the view shows.
  useEffect(() => {
    const request = useFileViewRequestStore.getState().take();
    if (!request) return;
    if (request.side === "local") controller.navigate("local", request.path);
    else controller.navigate("remote", request.path, hosts.find((h) => h.id === request.hostId), sessions[request.hostId]);
    // Only on showing: later host or session changes are not new requests.
  }, [controller]);
  // Files dropped from the system onto the remote pane go up into its folder.
  useEffect(() => {
    let stop: (() => void) | null = null;
    let ended = false;
    void services.core
      .listen(FILE_DROP_EVENT, (payload) => {
        const drop = parseFileDrop(payload);
        if (drop && paneAt(drop.x, drop.y) === "remote") void actions.transfer("local", drop.paths.map((path) => ({ path })));
      })
      .then((unlisten) => (ended ? unlisten() : (stop = unlisten)))
      .catch(() => {});
    return () => {
      ended = true;
      stop?.();
    };
  }, [services, actions]);

  const host = hosts.find((h) => h.id === hostId);
  const online = session.status === "online" && session.sessionId !== "";
  const statusSuffix = (s: FileSession | undefined) => (s?.status === "online" ? "" : s?.status === "connecting" ? t("files.host.connecting") : t("files.host.offline"));

  return (
    <div className="file-transfer-view">
      <header className="file-view-bar">
        <label className="file-view-host">
          {t("files.hostLabel")}
          <select
            name="host"
            value={hostId ?? ""}
            disabled={hosts.length === 0}
            onChange={(e) => {
              const chosen = hosts.find((h) => h.id === e.target.value);
              if (chosen) controller.choose(chosen, sessions[chosen.id]);
            }}
          >
            {hosts.length === 0 && <option value="">{t("files.noHosts")}</option>}
            {hosts.map((h) => (
              <option key={h.id} value={h.id}>
                {hostLabel(h, t("files.remoteHost")) + statusSuffix(sessions[h.id])}
              </option>
            ))}
          </select>
        </label>
        {host && session.status === "offline" && (
          <button type="button" data-action="connect" onClick={() => controller.choose(host, sessions[host.id])}>
            {t("files.connect")}
          </button>
        )}
        <label className="file-view-hidden">
          <input type="checkbox" name="show-hidden" checked={showHidden} onChange={(e) => useFileWorkspace.getState().setShowHidden(e.target.checked)} />
          {t("files.showHidden")}
        </label>
        <SyncEntries controller={controller} hosts={hosts} />
        <EditCopiesButton />
      </header>
      <div className="file-view-body">
        <BookmarkSide controller={controller} />
        <div className="file-view-panes">
          <FilePane side="local" controller={controller} actions={actions} enabled extras={<LocalStar folder={localFolder} />} />
          <FilePane side="remote" controller={controller} actions={actions} enabled={online} extras={online && <RemoteStars hostId={hostId} remote={remoteFolder} local={localFolder} />} />
        </div>
      </div>
      <TransferDock />
      <EditCopyEditor actions={actions.editCopies} />
      <EditCopiesDialog actions={actions.editCopies} />
    </div>
  );
}
