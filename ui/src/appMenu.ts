// The application menu as the title bar shows it: the window's own menu, entry for entry,
// with its keys and its titles in the interface language; choosing an entry runs that
// entry's action in the core.
import type { Core } from "./bridge";
import type { MenuItem } from "./components/workspace/PopupMenu";

export const MENU_ACTIVATE_EVENT = "app-menu://activate";
const PRODUCT = "Ombrel";

// `textKey` names the title under "appMenu." in the texts; the product's name is shown as it is.
interface Entry {
  textKey: string;
  action: string;
  hint?: string;
}

export const APP_MENU: ReadonlyArray<{ textKey: string; className: string; entries: Entry[] }> = [
  {
    textKey: PRODUCT,
    className: "app-menu-product",
    entries: [
      { textKey: "about", action: "about" },
      { textKey: "hide", action: "hide", hint: "Ctrl+Shift+H" },
      { textKey: "quit", action: "quit", hint: "Ctrl+Shift+Q" },
    ],
  },
  {
    textKey: "edit",
    className: "app-menu-edit",
    entries: [
      { textKey: "undo", action: "edit-Undo", hint: "Ctrl+Shift+Z" },
      { textKey: "redo", action: "edit-Redo", hint: "Ctrl+Alt+Z" },
      { textKey: "cut", action: "edit-Cut", hint: "Ctrl+Shift+X" },
      { textKey: "copy", action: "edit-Copy", hint: "Ctrl+Shift+C" },
      { textKey: "paste", action: "edit-Paste", hint: "Ctrl+Shift+V" },
      { textKey: "selectAll", action: "edit-SelectAll", hint: "Ctrl+Shift+A" },
    ],
  },
  { textKey: "view", className: "app-menu-view", entries: [{ textKey: "fullscreen", action: "fullscreen", hint: "F11" }] },
  {
    textKey: "window",
    className: "app-menu-window",
    entries: [
      { textKey: "minimize", action: "minimize", hint: "Ctrl+Shift+M" },
      { textKey: "zoom", action: "zoom" },
    ],
  },
  { textKey: "help", className: "app-menu-help", entries: [] },
];

// The menu's first step lists the submenus; an empty one (Help) cannot be opened.
export function appMenuItems(core: Pick<Core, "invoke">, t: (key: string) => string): MenuItem[] {
  const title = (textKey: string) => (textKey === PRODUCT ? textKey : t(`appMenu.${textKey}`));
  const run = (action: string) => () => {
    core.invoke("plugin:event|emit", { event: MENU_ACTIVATE_EVENT, payload: action }).catch((error) => console.error("menu:", error));
  };
  return APP_MENU.map((menu) => ({
    label: title(menu.textKey),
    className: menu.className,
    disabled: menu.entries.length === 0,
    onSelect: () =>
      menu.entries.map((entry) => ({ label: title(entry.textKey), hint: entry.hint, className: `app-menu-${entry.action}`, onSelect: run(entry.action) })),
  }));
}
