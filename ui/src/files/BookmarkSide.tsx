// The side bar of bookmarks: local folders, and the selected host's remote folders and pairs.
import { useTranslation } from "react-i18next";
import { useStore } from "zustand";

import { useSettingsStore } from "../stores/settingsStore";
import { hasLocation, toggleLocalBookmark, toggleLocation } from "./bookmarks";
import type { FilesController } from "./filesController";
import { useFileWorkspace } from "./fileWorkspaceStore";

export function BookmarkSide({ controller }: { controller: FilesController }) {
  const { t } = useTranslation();
  const local = useSettingsStore((s) => s.settings.fileBookmarks);
  const locations = useFileWorkspace((s) => s.locations);
  const hostId = useStore(controller.store, (s) => s.hostId);
  const online = useStore(controller.store, (s) => s.session.status === "online" && !!s.session.sessionId);
  const mine = locations.filter((l) => l.hostId === hostId);
  return (
    <nav className="file-view-side" aria-label={t("files.bookmarks.title")}>
      <h3>{t("files.bookmarks.local")}</h3>
      {local.length === 0 && <p className="file-side-empty">{t("files.bookmarks.none")}</p>}
      {local.map((b) => (
        <button key={b.id} type="button" className="file-side-entry" data-bookmark-path={b.path} title={b.path} onClick={() => void controller.load("local", b.path)}>
          ★ {b.name}
        </button>
      ))}
      <h3>{t("files.bookmarks.remote")}</h3>
      {mine.length === 0 && <p className="file-side-empty">{t("files.bookmarks.none")}</p>}
      {mine.map((l) => (
        <button
          key={l.id}
          type="button"
          className="file-side-entry"
          data-location-id={l.id}
          disabled={!online}
          title={l.localPath ? `${l.localPath} ↔ ${l.remotePath}` : l.remotePath}
          onClick={() => {
            void controller.load("remote", l.remotePath);
            if (l.localPath) void controller.load("local", l.localPath);
          }}
        >
          {l.localPath ? "⇄" : "☆"} {l.name}
        </button>
      ))}
    </nav>
  );
}

// The stars of the pane bars.
export function LocalStar({ folder }: { folder: string | null }) {
  const { t } = useTranslation();
  const bookmarks = useSettingsStore((s) => s.settings.fileBookmarks);
  if (!folder) return null;
  const on = bookmarks.some((b) => b.path === folder);
  return (
    <button type="button" data-action="bookmark" aria-pressed={on} title={t("files.bookmarks.toggle")} onClick={() => useSettingsStore.getState().set("fileBookmarks", toggleLocalBookmark(bookmarks, folder))}>
      {on ? "★" : "☆"}
    </button>
  );
}

export function RemoteStars({ hostId, remote, local }: { hostId: string | null; remote: string | null; local: string | null }) {
  const { t } = useTranslation();
  const locations = useFileWorkspace((s) => s.locations);
  if (!hostId || !remote) return null;
  const bookmark = { hostId, remotePath: remote };
  const pair = local ? { hostId, remotePath: remote, localPath: local } : null;
  const set = useFileWorkspace.getState().setLocations;
  return (
    <>
      <button type="button" data-action="bookmark" aria-pressed={hasLocation(locations, bookmark)} title={t("files.bookmarks.toggle")} onClick={() => set(toggleLocation(locations, bookmark))}>
        {hasLocation(locations, bookmark) ? "★" : "☆"}
      </button>
      {pair && (
        <button type="button" data-action="pair" aria-pressed={hasLocation(locations, pair)} title={t("files.bookmarks.pair")} onClick={() => set(toggleLocation(locations, pair))}>
          ⇄
        </button>
      )}
    </>
  );
}
