// Every pane of every page, rendered flat and keyed by its id, so that no change of a page's
// tree (a split, a closed neighbour, a move to another page) mounts a surviving pane again:
// a remount would re-attach its terminal, replay its backlog and lose its scroll position,
// selection and keyboard state. Each pane is placed from its page's computed geometry.
import { useLayoutEffect, useMemo, useState, useSyncExternalStore } from "react";
import { createPortal } from "react-dom";

import { useWorkspaceStore, type Tab } from "../../stores/workspaceStore";
import { TerminalView } from "../../terminal/TerminalView";
import { cssRect, layoutPage, type Rect } from "../../workspace/geometry";
import { PaneHeader } from "./PaneHeader";
import type { PaneSlots } from "./paneSlots";
import { PreviewPane } from "./PreviewPane";

interface PlacedPaneProps {
  slots: PaneSlots;
  tabId: string;
  paneId: string;
  path: string;
  rect: Rect;
  active: boolean;
  visible: boolean;
}

function PlacedPane({ slots, tabId, paneId, path, rect, active, visible }: PlacedPaneProps) {
  const activate = useWorkspaceStore((s) => s.setActivePane);
  const isPreview = useWorkspaceStore((s) => s.panes[paneId]?.kind === "preview");
  // A new SSH channel for the pane gets a fresh terminal view.
  const generation = useWorkspaceStore((s) => s.panes[paneId]?.generation ?? 0);
  // The pane's own element for its whole life; only where it hangs changes.
  const [host] = useState(() => {
    const element = document.createElement("div");
    element.className = "pane-host";
    return element;
  });
  const slot = useSyncExternalStore(slots.subscribe, () => slots.get(tabId));
  useLayoutEffect(() => {
    if (slot && host.parentElement !== slot) slot.appendChild(host);
  }, [slot, host]);
  useLayoutEffect(() => () => host.remove(), [host]);
  return createPortal(
    <div
      className={`pane${active ? " active" : ""}`}
      style={cssRect(rect)}
      data-layout-path={path}
      data-leaf-pane-id={paneId}
      onMouseDown={() => activate(tabId, paneId)}
    >
      <PaneHeader tabId={tabId} paneId={paneId} />
      {isPreview ? <PreviewPane paneId={paneId} shown={visible} /> : <TerminalView key={`${paneId}:${generation}`} paneId={paneId} active={visible && active} />}
    </div>,
    host,
  );
}

export function PaneLayer({ tabs, shownTabId, slots }: { tabs: Tab[]; shownTabId: string | null; slots: PaneSlots }) {
  const placed = useMemo(() => tabs.flatMap((tab) => layoutPage(tab.root).panes.map((pane) => ({ tab, pane }))), [tabs]);
  return (
    <>
      {placed.map(({ tab, pane }) => (
        <PlacedPane
          key={pane.paneId}
          slots={slots}
          tabId={tab.id}
          paneId={pane.paneId}
          path={pane.path}
          rect={pane.rect}
          active={pane.paneId === tab.activePaneId}
          visible={tab.id === shownTabId}
        />
      ))}
    </>
  );
}
