import type { MouseEvent } from "react";
import { useTranslation } from "react-i18next";

import { appMenuItems } from "./appMenu";
import { openMenuAt } from "./components/workspace/PopupMenu";
import { useServices } from "./services/ServicesContext";
import { useSettingsStore } from "./stores/settingsStore";
import { useContributionStore } from "./plugins/contributions";
import { useViewStore } from "./stores/viewStore";
import { toolMenuItems, toolMenuLayout } from "./toolMenu";
import { settingsToolView, toolViews } from "./views/fullViews";

// The window has no native title bar: this strip is its drag area and holds the application
// menu and the window buttons; while a full view covers the workspace, the way back to it.
export function TitleBar() {
  const { core } = useServices();
  const { t } = useTranslation();
  const sidebar = useSettingsStore((s) => s.settings.sidebar);
  const view = useViewStore((s) => s.view);
  useContributionStore((s) => s.views); // plugin views come and go
  const tools = toolMenuLayout(sidebar, toolViews());
  const show = (id: string) => useViewStore.getState().show(id);
  const onMouseDown = (event: MouseEvent) => {
    if (event.button !== 0 || (event.target as HTMLElement).closest("button")) return;
    if (event.detail === 2) {
      core.invoke("plugin:window|toggle_maximize").catch(() => {});
      return;
    }
    core.invoke("plugin:window|start_dragging").catch(() => {});
  };
  const windowCommand = (name: string) => () => {
    core.invoke(`plugin:window|${name}`).catch(() => {});
  };
  return (
    <header className="titlebar" onMouseDown={onMouseDown}>
      <button type="button" className="titlebar-menu" aria-label={t("titleBar.menu")} onClick={(e) => openMenuAt(e.currentTarget, appMenuItems(core, t), t("titleBar.menu"))}>
        &#x2630;
      </button>
      {view !== "terminals" && (
        <button type="button" className="titlebar-back" data-view-entry="terminals" title={t("views.back")} onClick={() => show("terminals")}>
          &#x2190; {t("views.back")}
        </button>
      )}
      <span className="titlebar-name">Ombrel</span>
      <div className="titlebar-tools">
        {tools.pinned.map((tool) => (
          <button
            key={tool.id}
            type="button"
            className={view === tool.id ? "active" : undefined}
            data-view-entry={tool.id}
            title={tool.label}
            aria-label={tool.label}
            onClick={() => show(tool.id)}
          >
            {tool.icon}
          </button>
        ))}
        <button
          type="button"
          className="tool-menu-button"
          title={t("views.toolMenu")}
          aria-label={t("views.toolMenu")}
          onClick={(e) => openMenuAt(e.currentTarget, toolMenuItems(tools.menu, settingsToolView(), show), t("views.toolMenu"))}
        >
          &#x25A6;
        </button>
      </div>
      <div className="window-buttons">
        <button type="button" aria-label={t("titleBar.minimize")} title={t("titleBar.minimize")} onClick={windowCommand("minimize")}>
          &#x2013;
        </button>
        <button type="button" aria-label={t("titleBar.maximize")} title={t("titleBar.maximize")} onClick={windowCommand("toggle_maximize")}>
          &#x25A1;
        </button>
        <button type="button" aria-label={t("titleBar.close")} title={t("titleBar.close")} className="close" onClick={windowCommand("close")}>
          &#x2715;
        </button>
      </div>
    </header>
  );
}
