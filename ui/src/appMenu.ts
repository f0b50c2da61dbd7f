// The application menu as the title bar shows it: the window's own menu, entry for entry,
// with its titles and keys; choosing an entry runs that entry's action in the core.
import type { Core } from "./bridge";
import type { MenuItem } from "./components/workspace/PopupMenu";

export const MENU_ACTIVATE_EVENT = "app-menu://activate";

interface Entry {
  label: string;
  action: string;
  hint?: string;
}

export const APP_MENU: ReadonlyArray<{ label: string; className: string; entries: Entry[] }> = [
  {
    label: "Ombrel",
    className: "app-menu-product",
    entries: [
      { label: "About", action: "about" },
      { label: "Hide", action: "hide", hint: "Ctrl+Shift+H" },
      { label: "Quit", action: "quit", hint: "Ctrl+Shift+Q" },
    ],
  },
  {
    label: "Edit",
    className: "app-menu-edit",
    entries: [
      { label: "Undo", action: "edit-Undo", hint: "Ctrl+Shift+Z" },
      { label: "Redo", action: "edit-Redo", hint: "Ctrl+Alt+Z" },
      { label: "Cut", action: "edit-Cut", hint: "Ctrl+Shift+X" },
      { label: "Copy", action: "edit-Copy", hint: "Ctrl+Shift+C" },
      { label: "Paste", action: "edit-Paste", hint: "Ctrl+Shift+V" },
      { label: "Select All", action: "edit-SelectAll", hint: "Ctrl+Shift+A" },
    ],
  },
  { label: "View", className: "app-menu-view", entries: [{ label: "Full Screen", action: "fullscreen", hint: "F11" }] },
  {
    label: "Window",
    className: "app-menu-window",
    entries: [
      { label: "Minimize", action: "minimize", hint: "Ctrl+Shift+M" },
      { label: "Zoom", action: "zoom" },
    ],
  },
  { label: "Help", className: "app-menu-help", entries: [] },
];

// The menu's first step lists the submenus; an empty one (Help) cannot be opened.
export function appMenuItems(core: Pick<Core, "invoke">): MenuItem[] {
  const run = (action: string) => () => {
    core.invoke("plugin:event|emit", { event: MENU_ACTIVATE_EVENT, payload: action }).catch((error) => console.error("menu:", error));
  };
  return APP_MENU.map((menu) => ({
    label: menu.label,
    className: menu.className,
    disabled: menu.entries.length === 0,
    onSelect: () =>
      menu.entries.map((entry) => ({ label: entry.label, hint: entry.hint, className: `app-menu-${entry.action}`, onSelect: run(entry.action) })),
  }));
}
