import { useEffect, useRef, useState, type DragEvent, type PointerEvent as ReactPointerEvent } from "react";
import { useTranslation } from "react-i18next";

import { panesOf, useWorkspaceStore, type MoveTarget, type PaneNode, type Tab } from "../stores/workspaceStore";
import { TerminalView } from "../terminal/TerminalView";
import { spaceStatus } from "../workspace/model";
import { railFocus } from "../workspace/railKeys";
import { chooseDropTarget, type DropCandidate, type DropChoice } from "../workspace/dropTarget";
import { headerLayout, type HeaderButton } from "../workspace/headerSteps";
import { pageIcons, pageMarkers, usePaneNotices } from "../workspace/pageBadges";
import { useHostStore } from "../stores/hostStore";
import { openLocalTab } from "../workspace/tabs";
import { invoke } from "../lib/ipc";
import { useViewStore } from "../stores/viewStore";
import { confirmClosePane, confirmCloseTab } from "./workspace/closeDialogs";
import { newPageMenu, pageMenu, spaceMenu, splitMenu } from "./workspace/menus";
import { MenuHost, openMenuAt, type MenuItem } from "./workspace/PopupMenu";
import { PreviewPane } from "./workspace/PreviewPane";
import "./workspace/workspace.css";

const PANE_TYPE = "application/x-ombrel-pane";
const TAB_TYPE = "application/x-ombrel-tab";
const DIVIDER = 4;

// The pane being dragged: drag-over events may not read the payload, only its types.
let draggedPane: { paneId: string; fromTabId: string } | null = null;

function readPanePayload(e: DragEvent): { paneId: string; fromTabId: string } | null {
  try {
    const data = JSON.parse(e.dataTransfer.getData(PANE_TYPE) || "null");
    if (typeof data?.paneId === "string" && typeof data?.fromTabId === "string") return data;
  } catch {
    // not a pane payload
  }
  return null;
}

function movePaneFromDrop(e: DragEvent, target: MoveTarget): boolean {
  const payload = readPanePayload(e) ?? draggedPane;
  if (!payload) return false;
  useWorkspaceStore.getState().movePane(payload.paneId, payload.fromTabId, target);
  draggedPane = null;
  return true;
}

// The header's width decides which buttons stay and which move into the actions menu.
function useWidth<T extends HTMLElement>() {
  const ref = useRef<T>(null);
  const [width, setWidth] = useState(Infinity);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const observer = new ResizeObserver(() => setWidth(el.getBoundingClientRect().width || Infinity));
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  return { ref, width };
}

function PaneHeader({ tabId, paneId }: { tabId: string; paneId: string }) {
  const { t } = useTranslation();
  const pane = useWorkspaceStore((s) => s.panes[paneId]);
  const { ref, width } = useWidth<HTMLDivElement>();
  const preview = pane?.kind === "preview";
  const web = preview && typeof pane?.preview?.webUrl === "string";
  const { inMenu, hidden } = headerLayout(preview, width);
  const shown = (b: HeaderButton) => !inMenu.has(b) && !hidden.has(b);
  const menuItems: MenuItem[] = [];
  if (!preview && inMenu.has("split")) menuItems.push({ label: t("ws.splitMenu"), className: "actions-split", onSelect: () => splitMenu(tabId, paneId) });
  if (inMenu.has("close")) menuItems.push({ label: t("workspace.closePane"), className: "actions-close", onSelect: () => void confirmClosePane(tabId, paneId) });
  return (
    <div
      ref={ref}
      className="pane-header"
      draggable
      onDragStart={(e) => {
        draggedPane = { paneId, fromTabId: tabId };
        e.dataTransfer.setData(PANE_TYPE, JSON.stringify(draggedPane));
        e.dataTransfer.effectAllowed = "move";
      }}
      onDragEnd={() => (draggedPane = null)}
    >
      <span className="pane-title">{pane?.title ?? ""}</span>
      {web && shown("openExternal") && (
        <button type="button" className="pane-open-external" title={t("ws.web.openExternal")} aria-label={t("ws.web.openExternal")} onClick={() => invoke("web_pane_open_external", { id: paneId }).catch(() => {})}>
          ↗
        </button>
      )}
      {!preview && shown("split") && (
        <button type="button" className="pane-split" title={t("ws.splitMenu")} aria-label={t("ws.splitMenu")} onClick={(e) => openMenuAt(e.currentTarget, splitMenu(tabId, paneId), t("ws.splitMenu"))}>
          ◫
        </button>
      )}
      {shown("close") && (
        <button type="button" className="pane-close" title={t("workspace.closePane")} aria-label={t("workspace.closePane")} onClick={() => void confirmClosePane(tabId, paneId)}>
          ✕
        </button>
      )}
      {menuItems.length > 0 && (
        <button
          type="button"
          className={`pane-actions${pane?.recorderId ? " marked" : ""}`}
          title={t("ws.actions")}
          aria-label={t("ws.actions")}
          onClick={(e) => openMenuAt(e.currentTarget, menuItems, t("ws.actions"))}
        >
          ⋯
        </button>
      )}
    </div>
  );
}

function Divider({ tabId, path, node }: { tabId: string; path: string; node: Extract<PaneNode, { type: "split" }> }) {
  const setRatio = useWorkspaceStore((s) => s.setSplitRatio);
  const onPointerDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    const parent = e.currentTarget.parentElement;
    if (!parent) return;
    const rect = parent.getBoundingClientRect();
    const size = (node.direction === "row" ? rect.width : rect.height) - DIVIDER;
    if (size <= 0) return;
    const start = node.direction === "row" ? e.clientX : e.clientY;
    const startRatio = node.ratio;
    const target = e.currentTarget;
    target.setPointerCapture?.(e.pointerId);
    const move = (ev: PointerEvent) => setRatio(tabId, path, startRatio + ((node.direction === "row" ? ev.clientX : ev.clientY) - start) / size);
    const end = () => {
      target.removeEventListener("pointermove", move);
      target.removeEventListener("pointerup", end);
      target.removeEventListener("pointercancel", end);
      target.removeEventListener("lostpointercapture", end);
    };
    target.addEventListener("pointermove", move);
    target.addEventListener("pointerup", end);
    target.addEventListener("pointercancel", end);
    target.addEventListener("lostpointercapture", end);
    e.preventDefault();
  };
  return <div className={`divider divider-${node.direction}`} data-divider-path={path} onPointerDown={onPointerDown} />;
}

function PaneTree({ tab, node, path, visible }: { tab: Tab; node: PaneNode; path: string; visible: boolean }) {
  const activate = useWorkspaceStore((s) => s.setActivePane);
  const isPreview = useWorkspaceStore((s) => node.type === "leaf" && s.panes[node.paneId]?.kind === "preview");
  // A new SSH channel for the pane gets a fresh terminal view.
  const generation = useWorkspaceStore((s) => (node.type === "leaf" ? (s.panes[node.paneId]?.generation ?? 0) : 0));
  if (node.type === "leaf") {
    return (
      <div
        className={`pane${node.paneId === tab.activePaneId ? " active" : ""}`}
        data-layout-path={path}
        data-leaf-pane-id={node.paneId}
        onMouseDown={() => activate(tab.id, node.paneId)}
      >
        <PaneHeader tabId={tab.id} paneId={node.paneId} />
        {isPreview ? <PreviewPane paneId={node.paneId} shown={visible} /> : <TerminalView key={`${node.paneId}:${generation}`} paneId={node.paneId} active={visible && node.paneId === tab.activePaneId} />}
      </div>
    );
  }
  return (
    <div className={`split split-${node.direction}`} data-layout-path={path}>
      <div className="split-child" style={{ flex: `0 0 calc(${node.ratio * 100}% - ${node.ratio * DIVIDER}px)` }}>
        <PaneTree tab={tab} node={node.a} path={path + "a"} visible={visible} />
      </div>
      <Divider tabId={tab.id} path={path} node={node} />
      <div className="split-child" style={{ flex: "1 1 0" }}>
        <PaneTree tab={tab} node={node.b} path={path + "b"} visible={visible} />
      </div>
    </div>
  );
}

function candidatesIn(panel: HTMLElement): DropCandidate[] {
  return [...panel.querySelectorAll<HTMLElement>("[data-layout-path]")].map((el) => {
    const r = el.getBoundingClientRect();
    const paneId = el.dataset.leafPaneId;
    return { path: el.dataset.layoutPath ?? "", kind: paneId ? "pane" : "split", paneId, rect: { left: r.left, top: r.top, width: r.width, height: r.height } };
  });
}

function TabPanel({ tab, visible }: { tab: Tab; visible: boolean }) {
  const [preview, setPreview] = useState<{ choice: DropChoice; style: React.CSSProperties } | null>(null);
  const ref = useRef<HTMLDivElement>(null);
  const choose = (e: DragEvent): DropChoice | null => {
    if (!ref.current || !e.dataTransfer.types.includes(PANE_TYPE)) return null;
    const paneId = draggedPane?.paneId ?? "";
    return chooseDropTarget(candidatesIn(ref.current), e.clientX, e.clientY, paneId);
  };
  return (
    <div
      ref={ref}
      className="tab-panel"
      hidden={!visible}
      data-panel-tab-id={tab.id}
      onDragOver={(e) => {
        const choice = choose(e);
        if (!choice) return setPreview(null);
        e.preventDefault();
        const el = ref.current!.querySelector<HTMLElement>(`[data-layout-path="${choice.path}"]`);
        const panel = ref.current!.getBoundingClientRect();
        const r = el?.getBoundingClientRect();
        if (!r) return;
        const half = { left: r.left - panel.left, top: r.top - panel.top, width: r.width, height: r.height };
        if (choice.side === "right") half.left += r.width / 2;
        if (choice.side === "bottom") half.top += r.height / 2;
        if (choice.side === "left" || choice.side === "right") half.width /= 2;
        else half.height /= 2;
        setPreview({ choice, style: half });
      }}
      onDragLeave={(e) => {
        if (!ref.current?.contains(e.relatedTarget as Node | null)) setPreview(null);
      }}
      onDrop={(e) => {
        const choice = choose(e) ?? preview?.choice;
        setPreview(null);
        if (!choice) return;
        e.preventDefault();
        movePaneFromDrop(e, { kind: "layout", tabId: tab.id, path: choice.path, side: choice.side });
      }}
    >
      <PaneTree tab={tab} node={tab.root} path="" visible={visible} />
      {preview && <div className="drop-preview" style={preview.style} />}
    </div>
  );
}

function SpaceRail() {
  const { t } = useTranslation();
  const spaces = useWorkspaceStore((s) => s.spaces);
  // The rail's status dots follow every pane status change.
  const workspace = useWorkspaceStore();
  const activeSpaceId = useWorkspaceStore((s) => s.activeSpaceId);
  const ws = useWorkspaceStore.getState;
  const [editing, setEditing] = useState<string | null>(null);
  return (
    <nav
      className="space-rail"
      aria-label="spaces"
      onKeyDown={(e) => {
        const entries = [...e.currentTarget.querySelectorAll<HTMLElement>(".space")];
        const index = entries.indexOf(e.target as HTMLElement);
        const next = index < 0 ? null : railFocus(index, e.key, entries.length);
        if (next === null) return;
        e.preventDefault();
        entries[next].focus();
      }}
    >
      {spaces.map((space) =>
        editing === space.id ? (
          <input
            key={space.id}
            className="space-rename"
            aria-label={t("workspace.spaceLabel")}
            defaultValue={space.name}
            autoFocus
            onFocus={(e) => e.currentTarget.select()}
            data-captures-shortcuts
            onBlur={(e) => {
              ws().renameSpace(space.id, e.currentTarget.value);
              setEditing(null);
            }}
            onKeyDown={(e) => {
              if (e.key === "Enter") ws().renameSpace(space.id, e.currentTarget.value);
              if (e.key === "Enter" || e.key === "Escape") setEditing(null);
            }}
          />
        ) : (
          <button
            type="button"
            key={space.id}
            className={`space${space.id === activeSpaceId ? " active" : ""}`}
            data-space-id={space.id}
            title={t("workspace.renameSpace")}
            onClick={() => ws().setActiveSpace(space.id)}
            onDoubleClick={() => setEditing(space.id)}
            onContextMenu={(e) => {
              e.preventDefault();
              openMenuAt(e, spaceMenu(space.id), space.name);
            }}
            onDragOver={(e) => e.dataTransfer.types.includes(TAB_TYPE) && e.preventDefault()}
            onDrop={(e) => {
              const tabId = e.dataTransfer.getData(TAB_TYPE);
              if (tabId) ws().moveTabToSpace(tabId, space.id);
            }}
          >
            <span className={`space-dot status-${spaceStatus(workspace, space.id)}`} aria-hidden />
            {space.name}
          </button>
        ),
      )}
      <button type="button" className="space-new" aria-label={t("workspace.newSpace")} title={t("workspace.newSpace")} onClick={() => ws().newSpace()}>
        +
      </button>
    </nav>
  );
}

function PageBadges({ tab, active }: { tab: Tab; active: boolean }) {
  const ws = useWorkspaceStore();
  const { hosts, localProfiles } = useHostStore();
  const notices = usePaneNotices((s) => s.byPane);
  const { icons, more } = pageIcons(ws, tab, {
    host: (id) => hosts.find((h) => h.id === id)?.emoji,
    profile: (id) => (localProfiles.find((p) => p.id === id) ?? localProfiles[0])?.emoji,
  });
  return (
    <span className="page-badges" aria-hidden>
      {icons.map((icon, i) => (
        <span key={i} className="page-icon">
          {icon}
        </span>
      ))}
      {more > 0 && <span className="page-more">+{more}</span>}
      {pageMarkers(tab, active, notices).map((m) => (
        <span key={m} className={`page-marker marker-${m}`} />
      ))}
    </span>
  );
}

export function TerminalWorkspace() {
  const { t } = useTranslation();
  const allTabs = useWorkspaceStore((s) => s.tabs);
  const activeTabId = useWorkspaceStore((s) => s.activeTabId);
  const storedSpaceId = useWorkspaceStore((s) => s.activeSpaceId);
  const activate = useWorkspaceStore((s) => s.activateTab);
  // A workspace adopted without an active space still shows the active tab's pages.
  const activeSpaceId = storedSpaceId ?? allTabs.find((x) => x.id === activeTabId)?.spaceId ?? null;
  const tabs = allTabs.filter((tab) => tab.spaceId === activeSpaceId);
  const acceptsDrag = (e: DragEvent) => {
    if (e.dataTransfer.types.includes(PANE_TYPE) || e.dataTransfer.types.includes(TAB_TYPE)) e.preventDefault();
  };
  return (
    <div className="workspace-frame">
      <SpaceRail />
      <div className="workspace">
        <div
          className="tab-bar"
          role="tablist"
          onKeyDown={(e) => {
            const entries = [...e.currentTarget.querySelectorAll<HTMLElement>("[role=tab]")];
            const index = entries.indexOf(e.target as HTMLElement);
            const next = index < 0 ? null : railFocus(index, e.key, entries.length);
            if (next === null) return;
            e.preventDefault();
            entries[next].focus();
          }}
        >
          {tabs.map((tab) => (
            <div
              key={tab.id}
              tabIndex={tab.id === activeTabId ? 0 : -1}
              role="tab"
              aria-selected={tab.id === activeTabId}
              className={`tab${tab.id === activeTabId ? " active" : ""}`}
              data-tab-id={tab.id}
              draggable
              onDragStart={(e) => e.dataTransfer.setData(TAB_TYPE, tab.id)}
              onDragOver={acceptsDrag}
              onDrop={(e) => {
                e.preventDefault();
                if (movePaneFromDrop(e, { kind: "tab", tabId: tab.id })) return;
                const from = allTabs.findIndex((x) => x.id === e.dataTransfer.getData(TAB_TYPE));
                useWorkspaceStore.getState().moveTab(from, allTabs.indexOf(tab));
              }}
              onMouseDown={(e) => {
                if (e.button !== 0) return;
                activate(tab.id);
                usePaneNotices.getState().clear(panesOf(tab.root));
                useViewStore.getState().show("terminals");
              }}
              onContextMenu={(e) => {
                e.preventDefault();
                openMenuAt(e, pageMenu(tab.id), tab.title);
              }}
              onKeyUp={(e) => {
                if (e.key !== "Enter" && e.key !== " ") return;
                activate(tab.id);
                usePaneNotices.getState().clear(panesOf(tab.root));
                useViewStore.getState().show("terminals");
              }}
            >
              <PageBadges tab={tab} active={tab.id === activeTabId} />
              <span className="tab-title">{tab.title}</span>
              <button
                type="button"
                className="tab-close"
                aria-label={t("app.closeTab")}
                onMouseDown={(e) => e.stopPropagation()}
                onClick={() => void confirmCloseTab(tab.id)}
              >
                ✕
              </button>
            </div>
          ))}
          <button
            type="button"
            className="tab-new"
            aria-label={t("app.newTab")}
            onClick={() => openLocalTab()}
            onDragOver={acceptsDrag}
            onDrop={(e) => {
              e.preventDefault();
              movePaneFromDrop(e, { kind: "newTab" });
            }}
          >
            +
          </button>
          <button
            type="button"
            className="tab-new-menu"
            aria-label={t("ws.menu.newPage")}
            title={t("ws.menu.newPage")}
            onClick={(e) => openMenuAt(e.currentTarget, newPageMenu(), t("ws.menu.newPage"))}
          >
            ▾
          </button>
        </div>
        <div className="tab-panels">
          {tabs.length === 0 && <div className="empty">{t(allTabs.length ? "workspace.noPages" : "app.noTabs")}</div>}
          {allTabs.map((tab) => (
            <TabPanel key={tab.id} tab={tab} visible={tab.id === activeTabId && tab.spaceId === activeSpaceId} />
          ))}
        </div>
      </div>
      <MenuHost />
    </div>
  );
}
