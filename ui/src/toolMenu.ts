// The title bar's way to the full views: views pinned in `sidebar` get a button of their own,
// the others stay in the tool menu, both in `sidebar.order`; settings closes the menu.
import type { MenuItem } from "./components/workspace/PopupMenu";

export interface ToolView {
  id: string;
  label: string;
  icon: string;
}

export interface ToolMenuLayout {
  pinned: ToolView[];
  menu: ToolView[];
}

// Only views the interface can show are offered; a view id stays in the order while its
// view is missing (a plugin not loaded), so it is merely left out here.
export function toolMenuLayout(sidebar: { order: string[]; pinned: Record<string, boolean> }, views: ReadonlyMap<string, ToolView>): ToolMenuLayout {
  const layout: ToolMenuLayout = { pinned: [], menu: [] };
  for (const id of sidebar.order) {
    const view = views.get(id);
    if (view) (sidebar.pinned[id] ? layout.pinned : layout.menu).push(view);
  }
  return layout;
}

export function toolMenuItems(views: ToolView[], settings: ToolView, show: (id: string) => void): MenuItem[] {
  return [...views, settings].map((view) => ({
    label: `${view.icon}  ${view.label}`,
    className: "tool-menu-entry",
    data: { "view-entry": view.id },
    onSelect: () => show(view.id),
  }));
}
