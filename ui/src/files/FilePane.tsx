// One pane of the file view: toolbar, column headers and the listing, long listings drawn
// only around the visible part.
import { useLayoutEffect, useRef, useState, type DragEvent, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useStore } from "zustand";

import { openMenuAt, type MenuItem } from "../components/workspace/PopupMenu";
import { useSettingsStore } from "../stores/settingsStore";
import { archiveKind } from "./archives";
import { fitColumns } from "./columns";
import type { FileEntry, SortKey } from "./entries";
import type { FilesController, Side } from "./filesController";
import { useFileWorkspace } from "./fileWorkspaceStore";
import { formatModified, formatSize, ROW_HEIGHT, visibleRows } from "./format";
import type { MoveKey } from "./selection";
import { useSelectionRectangle } from "./useSelectionRectangle";
import type { ViewActions } from "./viewActions";


export const DRAG_TYPES: Record<Side, string> = { local: "application/x-ombrel-local-path", remote: "application/x-ombrel-remote-path" };
const MOVE_KEYS = new Set(["ArrowUp", "ArrowDown", "Home", "End"]);

const ownerText = (e: FileEntry) => (e.owner ? (e.group ? `${e.owner}:${e.group}` : e.owner) : "—");

function cellText(key: Exclude<SortKey, "name">, e: FileEntry, language: string): string {
  if (key === "size") return e.kind === "dir" ? "—" : formatSize(e.size);
  if (key === "permissions") return e.permissions ?? "—";
  if (key === "owner") return ownerText(e);
  return formatModified(e.modified, language);
}
const kindIcon = (e: FileEntry) => (e.kind === "dir" ? "📁" : e.kind === "symlink" ? "🔗" : "📄");

interface Props {
  side: Side;
  controller: FilesController;
  actions: ViewActions;
  enabled: boolean;
  // Buttons of the bar that belong to the view rather than the pane (bookmark stars).
  extras?: ReactNode;
}

// The folder shown, editable: Enter opens what was typed, Escape puts the folder back.
function PathField({ folder, disabled, onOpen }: { folder: string | null; disabled: boolean; onOpen(path: string): void }) {
  const [typed, setTyped] = useState<string | null>(null);
  return (
    <input
      className="file-pane-path"
      name="path"
      spellCheck={false}
      disabled={disabled}
      title={folder ?? ""}
      value={typed ?? folder ?? ""}
      onChange={(e) => setTyped(e.target.value)}
      onBlur={() => setTyped(null)}
      onKeyDown={(e) => {
        if (e.key === "Escape") setTyped(null);
        if (e.key !== "Enter") return;
        const path = (typed ?? "").trim();
        setTyped(null);
        if (path) onOpen(path);
      }}
    />
  );
}

export function FilePane({ side, controller, actions, enabled, extras }: Props) {
  const { t, i18n } = useTranslation();
  const pane = useStore(controller.store, (s) => s[side]);
  const showHidden = useFileWorkspace((s) => s.showHidden);
  const editorCommand = useSettingsStore((s) => s.settings.editorCommand?.trim() || null);
  const search = useStore(controller.store, (s) => (side === "remote" ? s.search : null));
  const listRef = useRef<HTMLDivElement>(null);
  const [scroll, setScroll] = useState({ top: 0, height: 600 });
  const [listWidth, setListWidth] = useState(0);
  const rows = controller.shown(side);
  void showHidden;
  const span = visibleRows(rows.length, scroll.top, scroll.height);
  const { columns, template } = fitColumns(listWidth);
  const rectangle = useSelectionRectangle({
    list: listRef,
    shown: () => controller.shown(side).map((e) => e.path),
    selected: () => controller.pane(side).selection.paths,
    select: (paths) => controller.setSelection(side, paths),
  });

  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list) return;
    const measure = () => {
      setScroll({ top: list.scrollTop, height: list.clientHeight || 600 });
      setListWidth(list.clientWidth);
    };
    measure();
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : null;
    observer?.observe(list);
    return () => observer?.disconnect();
  }, []);

  const scrollTo = (path: string | null) => {
    const list = listRef.current;
    const index = path ? rows.findIndex((r) => r.path === path) : -1;
    if (!list || index < 0) return;
    // Rows start below the sticky header, which also covers the top of the view.
    const top = (index + 1) * ROW_HEIGHT;
    if (top - ROW_HEIGHT < list.scrollTop) list.scrollTop = top - ROW_HEIGHT;
    else if (top + ROW_HEIGHT > list.scrollTop + list.clientHeight) list.scrollTop = top + ROW_HEIGHT - list.clientHeight;
  };

  const menuFor = (entry: FileEntry): MenuItem[] => {
    const item = (action: string, label: string, onSelect: () => void, disabled = false): MenuItem => ({ label, data: { action }, onSelect, disabled });
    const items = [
      item("open", t("files.action.open"), () => actions.open(side, entry)),
      item("transfer", t(side === "remote" ? "files.download" : "files.upload"), () => void actions.transfer(side, controller.selectedEntries(side)), !enabled),
    ];
    if (side === "remote") items.push(item("download-to", t("folderPick.downloadTo"), () => void actions.downloadTo(), !enabled));
    if (entry.kind !== "dir") items.push(item("preview", t("files.action.preview"), () => actions.preview(side, entry)));
    if (side === "remote" && entry.kind === "file") items.push(item("edit", t(editorCommand ? "editCopy.editExternal" : "editCopy.edit"), () => actions.edit(entry), !enabled));
    items.push(
      item("copy", t("files.action.copy"), () => actions.clip(side, false)),
      item("cut", t("files.action.cut"), () => actions.clip(side, true)),
      item("paste", t("files.action.paste"), () => void actions.paste(side)),
      item("rename", t("files.action.rename"), () => void actions.rename(side)),
    );
    if (side === "remote") items.push(item("chmod", t("files.action.chmod"), () => void actions.chmod()));
    if (entry.kind !== "dir" && archiveKind(entry.name)) {
      items.push(item("extract-here", t("files.archive.extractHere"), () => void actions.archives.extract(side, entry, false), !enabled));
      items.push(item("extract-to", t("files.archive.extractTo"), () => void actions.archives.extract(side, entry, true), !enabled));
    }
    items.push(
      item("compress-tar-gz", t("files.archive.compressTarGz"), () => void actions.archives.compress(side, controller.selectedEntries(side), "tar.gz"), !enabled),
      item("compress-zip", t("files.archive.compressZip"), () => void actions.archives.compress(side, controller.selectedEntries(side), "zip"), !enabled),
    );
    items.push(item("delete", t("files.action.delete"), () => void actions.remove(side)));
    if (side === "remote") items.push(...folderItems());
    return items;
  };

  // The remote pane's own folder: offered on its rows and in its empty space.
  const folderItems = (): MenuItem[] => [
    { label: t("folderPick.downloadFolder"), data: { action: "download-folder" }, onSelect: () => void actions.downloadFolder(), disabled: !enabled || !pane.folder || pane.folder === "/" },
    { label: t("folderPick.uploadFolder"), data: { action: "upload-folder" }, onSelect: () => void actions.uploadFolder(), disabled: !enabled || !pane.folder },
  ];

  const openMenu = (entry: FileEntry, anchor: HTMLElement | globalThis.MouseEvent) => {
    if (!pane.selection.paths.has(entry.path)) controller.click(side, entry.path, { toggle: false, range: false });
    openMenuAt(anchor, menuFor(entry), t("files.menu"));
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if ((e.target as HTMLElement).closest("input, textarea, select")) return;
    const mod = e.ctrlKey || e.metaKey;
    const key = e.key;
    const handled = () => e.preventDefault();
    if (mod && key.toLowerCase() === "a") return handled(), controller.selectAll(side);
    if (mod && key.toLowerCase() === "c") return handled(), actions.clip(side, false);
    if (mod && key.toLowerCase() === "x") return handled(), actions.clip(side, true);
    if (mod && key.toLowerCase() === "v") return handled(), void actions.paste(side);
    if (mod && key.toLowerCase() === "r") return handled(), controller.reload(side);
    if (key === "Delete" || (mod && key === "Backspace")) return handled(), void actions.remove(side);
    if (key === "F5") return handled(), controller.reload(side);
    if (key === "F2") return handled(), void actions.rename(side);
    if (e.altKey && key === "ArrowLeft") return handled(), controller.step(side, -1);
    if (e.altKey && key === "ArrowRight") return handled(), controller.step(side, 1);
    if (key === "Backspace" || (e.altKey && key === "ArrowUp")) return handled(), controller.up(side);
    if (key === "Enter") {
      const selected = controller.selectedEntries(side);
      if (selected.length === 1) actions.open(side, selected[0]);
      return handled();
    }
    if (key === "Escape") return handled(), controller.clearSelection(side);
    if (MOVE_KEYS.has(key)) return handled(), scrollTo(controller.move(side, key as MoveKey, e.shiftKey));
    if (key.length === 1 && !mod && !e.altKey) return handled(), scrollTo(controller.typeAhead(side, key));
  };

  const other: Side = side === "local" ? "remote" : "local";
  // Rows of the other pane, and on the remote pane files from the system, whose paths the
  // native side sends on its own (systemDrop.ts).
  const fromSystem = (e: DragEvent) => side === "remote" && e.dataTransfer.types.includes("Files");
  const accepts = (e: DragEvent) => e.dataTransfer.types.includes(DRAG_TYPES[other]) || fromSystem(e);
  const onDrop = (e: DragEvent) => {
    if (fromSystem(e)) return e.preventDefault();
    const raw = e.dataTransfer.getData(DRAG_TYPES[other]);
    if (!raw) return;
    e.preventDefault();
    let paths: string[] = [];
    try {
      const parsed = JSON.parse(raw);
      paths = Array.isArray(parsed) ? parsed.filter((p): p is string => typeof p === "string") : [];
    } catch {
      return;
    }
    const known = new Map(controller.pane(other).entries.map((entry) => [entry.path, entry]));
    void actions.transfer(other, paths.map((path) => known.get(path) ?? { path }));
  };

  const onRowDragStart = (e: DragEvent, entry: FileEntry) => {
    if (rectangle.takeRowDrag(e)) return;
    const paths = pane.selection.paths.has(entry.path) ? [...pane.selection.paths] : [entry.path];
    e.dataTransfer.setData(DRAG_TYPES[side], JSON.stringify(paths));
    e.dataTransfer.effectAllowed = "copy";
  };

  const onRowClick = (e: MouseEvent, entry: FileEntry) => controller.click(side, entry.path, { toggle: e.ctrlKey || e.metaKey, range: e.shiftKey });

  const folder = pane.folder;
  return (
    // The pane's keys (Ctrl+A, Ctrl+R, Escape …) are its own while it has the focus.
    <section className={`file-pane${enabled ? "" : " disabled"}`} data-file-pane={side} data-folder={folder ?? ""} data-captures-shortcuts tabIndex={0} onKeyDown={onKeyDown}>
      <header className="file-pane-bar">
        <div className="file-pane-nav">
          <strong className="file-pane-title">{t(side === "local" ? "files.local" : "files.remote")}</strong>
          <button type="button" data-action="back" title={t("files.back")} disabled={!enabled} onClick={() => controller.step(side, -1)}>
            ←
          </button>
          <button type="button" data-action="forward" title={t("files.forward")} disabled={!enabled} onClick={() => controller.step(side, 1)}>
            →
          </button>
          <button type="button" data-action="up" title={t("files.up")} disabled={!enabled || !folder || folder === "/"} onClick={() => controller.up(side)}>
            ↑
          </button>
          <button type="button" data-action="reload" title={t("files.reload")} disabled={!enabled || folder === null} onClick={() => controller.reload(side)}>
            ⟳
          </button>
          <PathField folder={folder} disabled={!enabled} onOpen={(path) => void controller.load(side, path)} />
          {extras}
        </div>
        <div className="file-pane-tools">
          <input
            className="file-pane-filter"
            type="search"
            placeholder={t(side === "remote" ? "files.search.placeholder" : "files.filter")}
            aria-label={t("files.filter")}
            value={pane.filter}
            onChange={(e) => controller.setFilter(side, e.target.value)}
            onKeyDown={(e) => {
              if (side !== "remote") return;
              if (e.key === "Enter" && e.shiftKey) void controller.searchRemote(pane.filter);
              if (e.key === "Escape") controller.clearSearch();
            }}
          />
          {side === "remote" && (
            <button type="button" data-action="search" title={t("files.search.button")} disabled={!enabled || !pane.filter.trim() || search?.running === true} onClick={() => void controller.searchRemote(pane.filter)}>
              {t("files.search.button")}
            </button>
          )}
          <button type="button" data-action="new-folder" title={t("files.newFolder")} disabled={!enabled || folder === null} onClick={() => void actions.newFolder(side)}>
            {t("files.newFolder")}
          </button>
          {side === "remote" && (
            <button type="button" data-action="new-file" title={t("files.newFile")} disabled={!enabled || folder === null} onClick={() => void actions.newRemoteFile()}>
              {t("files.newFile")}
            </button>
          )}
          <button type="button" data-action={side === "local" ? "upload" : "download"} title={t(side === "local" ? "files.upload" : "files.download")} disabled={!enabled || pane.selection.paths.size === 0} onClick={() => void actions.transfer(side, controller.selectedEntries(side))}>
            {t(side === "local" ? "files.upload" : "files.download")}
          </button>
        </div>
      </header>
      {search && (
        <div className="file-search-bar" data-search-running={search.running}>
          <span>{t(search.running ? "files.search.running" : "files.search.summary", { query: search.query, scanned: search.scanned, found: search.found })}</span>
          {search.truncated && <span className="file-search-truncated">{t("files.search.truncated")}</span>}
          <button type="button" data-action="end-search" onClick={() => controller.clearSearch()}>
            {t("files.search.back")}
          </button>
        </div>
      )}
      <div
        ref={listRef}
        className="file-list"
        role="grid"
        data-row-count={rows.length}
        onScroll={(e) => setScroll({ top: e.currentTarget.scrollTop, height: e.currentTarget.clientHeight || 600 })}
        onMouseDown={(e) => {
          const target = e.target as HTMLElement;
          if (target === e.currentTarget || target.classList.contains("file-rows") || target.classList.contains("file-empty")) rectangle.onEmptyPress(e);
        }}
        onContextMenu={(e) => {
          const target = e.target as HTMLElement;
          if (side !== "remote" || target.closest(".file-row")) return;
          e.preventDefault();
          openMenuAt(e.nativeEvent, [...folderItems(), { label: t("files.action.paste"), data: { action: "paste" }, onSelect: () => void actions.paste(side) }], t("files.menu"));
        }}
        onDragOver={(e) => accepts(e) && (e.preventDefault(), (e.dataTransfer.dropEffect = "copy"))}
        onDrop={onDrop}
      >
        <div className="file-row file-head" role="row" style={{ gridTemplateColumns: template }}>
          {columns.map((c) => (
            <button key={c.key} type="button" role="columnheader" data-sort-key={c.key} aria-sort={pane.sort.key === c.key ? (pane.sort.direction === "asc" ? "ascending" : "descending") : "none"} onClick={() => controller.sortBy(side, c.key)}>
              {t(`files.columns.${c.key}`)}
              {pane.sort.key === c.key ? (pane.sort.direction === "asc" ? " ▲" : " ▼") : ""}
            </button>
          ))}
        </div>
        {rows.length === 0 && <div className="file-empty">{pane.loading ? t("files.loading") : enabled ? t("files.empty") : t("files.notConnected")}</div>}
        <div className="file-rows" style={{ height: rows.length * ROW_HEIGHT }}>
          {rows.slice(span.start, span.end).map((entry, i) => (
            <div
              key={entry.path}
              role="row"
              data-path={entry.path}
              data-kind={entry.kind}
              draggable
              aria-selected={pane.selection.paths.has(entry.path)}
              className={`file-row${pane.selection.paths.has(entry.path) ? " selected" : ""}`}
              style={{ gridTemplateColumns: template, top: (span.start + i) * ROW_HEIGHT }}
              onClick={(e) => onRowClick(e, entry)}
              onMouseDown={rectangle.onRowPress}
              onDoubleClick={() => actions.open(side, entry)}
              onDragStart={(e) => onRowDragStart(e, entry)}
              onContextMenu={(e) => {
                e.preventDefault();
                openMenu(entry, e.nativeEvent);
              }}
            >
              {columns.map(({ key }) =>
                key === "name" ? (
                  <span key={key} className="file-cell cell-name" title={entry.name}>
                    {kindIcon(entry)} {entry.name}
                  </span>
                ) : (
                  <span key={key} className={`file-cell cell-${key}`}>
                    {cellText(key, entry, i18n.language)}
                  </span>
                ),
              )}
              <button
                type="button"
                className="file-row-menu"
                aria-label={t("files.menu")}
                onClick={(e) => {
                  e.stopPropagation();
                  openMenu(entry, e.currentTarget);
                }}
              >
                ⋯
              </button>
            </div>
          ))}
        </div>
        {rectangle.rectangle && <div className="file-select-rect" style={rectangle.rectangle} />}
      </div>
    </section>
  );
}
