import { BUILTIN_TOOL_IDS } from "./defaults";

export interface SidebarState {
  order: string[];
  pinned: Record<string, boolean>;
}

// Known ids first in their own order; ids from plugin views (they contain ".") survive even
// while their plugin is not loaded, so disabling a plugin does not lose its place.
export function normalizeSidebar(stored: unknown, pluginViewIds: string[] = []): SidebarState {
  const known = [...BUILTIN_TOOL_IDS, ...pluginViewIds];
  const value = (stored && typeof stored === "object" ? stored : {}) as { order?: unknown; pinned?: unknown };
  const order: string[] = [];
  const seen = new Set<string>();
  for (const id of Array.isArray(value.order) ? value.order : []) {
    if (typeof id !== "string" || seen.has(id)) continue;
    if (!known.includes(id) && !id.includes(".")) continue;
    seen.add(id);
    order.push(id);
  }
  for (const id of known) {
    if (!seen.has(id)) {
      seen.add(id);
      order.push(id);
    }
  }
  const pinnedIn = value.pinned && typeof value.pinned === "object" ? (value.pinned as Record<string, unknown>) : {};
  const pinned: Record<string, boolean> = {};
  for (const id of order) if (pinnedIn[id] === true) pinned[id] = true;
  return { order, pinned };
}
