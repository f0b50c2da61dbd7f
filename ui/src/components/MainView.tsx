import { useEffect, useRef, useState, type DragEvent } from "react";
import { useTranslation } from "react-i18next";

import { useServices } from "../services/ServicesContext";
import { panesOf, useWorkspaceStore, type Tab } from "../stores/workspaceStore";
import { railFocus } from "../workspace/railKeys";
import { usePaneNotices } from "../workspace/pageBadges";
import { openLocalTab } from "../workspace/tabs";
import { useViewStore } from "../stores/viewStore";
import { confirmCloseTab } from "./workspace/closeDialogs";
import { newPageMenu, pageMenu } from "./workspace/menus";
import { openMenuAt } from "./workspace/PopupMenu";
import { movePaneFromDrop, PANE_TYPE, TAB_TYPE } from "./workspace/paneDrag";
import { PageBadges } from "./workspace/PageBadges";
import { PaneLayer } from "./workspace/PaneLayer";
import { PaneSlots } from "./workspace/paneSlots";
import { TabPanel } from "./workspace/PaneTree";
import { SpaceRail } from "./workspace/SpaceRail";
import "./workspace/workspace.css";

export function TerminalWorkspace() {
  const { t } = useTranslation();
  const services = useServices();
  const allTabs = useWorkspaceStore((s) => s.tabs);
  const activeTabId = useWorkspaceStore((s) => s.activeTabId);
  const storedSpaceId = useWorkspaceStore((s) => s.activeSpaceId);
  const activate = useWorkspaceStore((s) => s.activateTab);
  const [slots] = useState(() => new PaneSlots());
  const tabBar = useRef<HTMLDivElement>(null);
  const view = useViewStore((s) => s.view);
  // A workspace adopted without an active space still shows the active tab's pages.
  const activeSpaceId = storedSpaceId ?? allTabs.find((x) => x.id === activeTabId)?.spaceId ?? null;
  const tabs = allTabs.filter((tab) => tab.spaceId === activeSpaceId);
  const shownTabId = tabs.some((tab) => tab.id === activeTabId) ? activeTabId : null;
  const showPage = (tab: Tab) => {
    activate(tab.id);
    usePaneNotices.getState().clear(panesOf(tab.root));
    useViewStore.getState().show("terminals");
  };
  // The active page stays in sight in a tab bar that scrolls, also when the workspace comes back.
  useEffect(() => {
    if (view === "terminals") tabBar.current?.querySelector(".tab.active")?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  }, [shownTabId, tabs.length, view]);
  const acceptsDrag = (e: DragEvent) => {
    if (e.dataTransfer.types.includes(PANE_TYPE) || e.dataTransfer.types.includes(TAB_TYPE)) e.preventDefault();
  };
  return (
    <div className="workspace-frame">
      <SpaceRail />
      <div className="workspace">
        <div
          className="tab-bar"
          ref={tabBar}
          role="tablist"
          // The wheel's turn scrolls the pages sideways: the bar has no scroll bar of its own.
          onWheel={(e) => {
            if (e.deltaX === 0 && e.deltaY !== 0) e.currentTarget.scrollLeft += e.deltaY;
          }}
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
              onMouseDown={(e) => e.button === 0 && showPage(tab)}
              onContextMenu={(e) => {
                e.preventDefault();
                openMenuAt(e, pageMenu(services.workspace, tab.id), tab.title);
              }}
              onKeyUp={(e) => (e.key === "Enter" || e.key === " ") && showPage(tab)}
            >
              <PageBadges tab={tab} active={tab.id === activeTabId} />
              <span className="tab-title">{tab.title}</span>
              <button
                type="button"
                className="tab-close"
                aria-label={t("app.closeTab")}
                onMouseDown={(e) => e.stopPropagation()}
                onClick={() => void confirmCloseTab(services.workspace, tab.id)}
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
            onClick={(e) => openMenuAt(e.currentTarget, newPageMenu(services.workspace), t("ws.menu.newPage"))}
          >
            ▾
          </button>
        </div>
        <div className="tab-panels">
          {tabs.length === 0 && <div className="empty">{t(allTabs.length ? "workspace.noPages" : "app.noTabs")}</div>}
          {allTabs.map((tab) => (
            <TabPanel key={tab.id} tab={tab} visible={tab.id === shownTabId} slots={slots} />
          ))}
          <PaneLayer tabs={allTabs} shownTabId={shownTabId} slots={slots} />
        </div>
      </div>
    </div>
  );
}
