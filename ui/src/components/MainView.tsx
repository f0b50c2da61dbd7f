import { useTranslation } from "react-i18next";

import { useWorkspaceStore, type PaneNode } from "../stores/workspaceStore";
import { TerminalView } from "../terminal/TerminalView";
import { closeTab, openLocalTab } from "../workspace/tabs";

function PaneTree({ node, path, activePaneId, visible }: { node: PaneNode; path: string; activePaneId: string; visible: boolean }) {
  if (node.type === "leaf") {
    return (
      <div className="pane" data-layout-path={path}>
        <TerminalView paneId={node.paneId} active={visible && node.paneId === activePaneId} />
      </div>
    );
  }
  return (
    <div className={`split split-${node.direction}`} data-layout-path={path}>
      <div style={{ flex: node.ratio }}>
        <PaneTree node={node.a} path={path ? `${path}.a` : "a"} activePaneId={activePaneId} visible={visible} />
      </div>
      <div style={{ flex: 1 - node.ratio }}>
        <PaneTree node={node.b} path={path ? `${path}.b` : "b"} activePaneId={activePaneId} visible={visible} />
      </div>
    </div>
  );
}

export function TerminalWorkspace() {
  const { t } = useTranslation();
  const tabs = useWorkspaceStore((s) => s.tabs);
  const activeTabId = useWorkspaceStore((s) => s.activeTabId);
  const activate = useWorkspaceStore((s) => s.activateTab);
  return (
    <div className="workspace">
      <div className="tab-bar" role="tablist">
        {tabs.map((tab) => (
          <div
            key={tab.id}
            role="tab"
            aria-selected={tab.id === activeTabId}
            className={`tab${tab.id === activeTabId ? " active" : ""}`}
            data-tab-id={tab.id}
            onMouseDown={() => activate(tab.id)}
          >
            <span className="tab-title">{tab.title}</span>
            <button
              type="button"
              className="tab-close"
              aria-label={t("app.closeTab")}
              onMouseDown={(e) => e.stopPropagation()}
              onClick={() => closeTab(tab.id)}
            >
              ✕
            </button>
          </div>
        ))}
        <button type="button" className="tab-new" aria-label={t("app.newTab")} onClick={() => openLocalTab()}>
          +
        </button>
      </div>
      <div className="tab-panels">
        {tabs.length === 0 && <div className="empty">{t("app.noTabs")}</div>}
        {tabs.map((tab) => (
          <div key={tab.id} className="tab-panel" hidden={tab.id !== activeTabId}>
            <PaneTree node={tab.root} path="" activePaneId={tab.activePaneId} visible={tab.id === activeTabId} />
          </div>
        ))}
      </div>
    </div>
  );
}
