import type { MouseEvent } from "react";

import { appMenuItems } from "./appMenu";
import { openMenuAt } from "./components/workspace/PopupMenu";
import { useServices } from "./services/ServicesContext";

// The window has no native title bar: this strip is its drag area and holds the application
// menu and the window buttons.
export function TitleBar() {
  const { core } = useServices();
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
      <button type="button" className="titlebar-menu" aria-label="Menu" onClick={(e) => openMenuAt(e.currentTarget, appMenuItems(core), "Menu")}>
        &#x2630;
      </button>
      <span className="titlebar-name">Ombrel</span>
      <div className="window-buttons">
        <button type="button" aria-label="Minimize" onClick={windowCommand("minimize")}>
          &#x2013;
        </button>
        <button type="button" aria-label="Maximize" onClick={windowCommand("toggle_maximize")}>
          &#x25A1;
        </button>
        <button type="button" aria-label="Close" className="close" onClick={windowCommand("close")}>
          &#x2715;
        </button>
      </div>
    </header>
  );
}
