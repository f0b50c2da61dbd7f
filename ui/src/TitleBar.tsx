import type { MouseEvent } from "react";

import { invoke } from "./bridge";

// The window has no native title bar: this strip is its drag area and holds its buttons.
export function TitleBar() {
  const onMouseDown = (event: MouseEvent) => {
    if (event.button !== 0 || (event.target as HTMLElement).closest("button")) return;
    if (event.detail === 2) {
      invoke("plugin:window|toggle_maximize").catch(() => {});
      return;
    }
    invoke("plugin:window|start_dragging").catch(() => {});
  };
  const windowCommand = (name: string) => () => {
    invoke(`plugin:window|${name}`).catch(() => {});
  };
  return (
    <header className="titlebar" onMouseDown={onMouseDown}>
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
