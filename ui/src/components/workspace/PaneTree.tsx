// A page's split tree: panes with their headers, dividers, and dropping panes into it.
import { useEffect, useRef, useState, type DragEvent, type PointerEvent as ReactPointerEvent } from "react";
import { useTranslation } from "react-i18next";

import { useWorkspaceStore, type PaneNode, type Tab } from "../../stores/workspaceStore";
import { TerminalView } from "../../terminal/TerminalView";
import { chooseDropTarget, type DropCandidate, type DropChoice } from "../../workspace/dropTarget";
import { headerLayout, type HeaderButton } from "../../workspace/headerSteps";
import { invoke } from "../../lib/ipc";
import { confirmClosePane } from "./closeDialogs";
import { splitMenu } from "./menus";
import { openMenuAt, type MenuItem } from "./PopupMenu";
import { PreviewPane } from "./PreviewPane";
import { draggedPaneId, endPaneDrag, movePaneFromDrop, PANE_TYPE, startPaneDrag } from "./paneDrag";

const DIVIDER = 4;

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
      onDragStart={(e) => startPaneDrag(e, paneId, tabId)}
      onDragEnd={endPaneDrag}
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

export function TabPanel({ tab, visible }: { tab: Tab; visible: boolean }) {
  const [preview, setPreview] = useState<{ choice: DropChoice; style: React.CSSProperties } | null>(null);
  const ref = useRef<HTMLDivElement>(null);
  const choose = (e: DragEvent): DropChoice | null => {
    if (!ref.current || !e.dataTransfer.types.includes(PANE_TYPE)) return null;
    return chooseDropTarget(candidatesIn(ref.current), e.clientX, e.clientY, draggedPaneId());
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
