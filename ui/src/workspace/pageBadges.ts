// What a page entry shows besides its title: up to three session icons and the markers of
// panes that finished a command or rang while the page was not in front.
import { create } from "zustand";

import { panesOf, type Tab, type WorkspaceState } from "../stores/workspaceStore";

const KIND_ICONS: Record<string, string> = { local: "💻", ssh: "🌐", serial: "🔌", preview: "📄" };
// Without emoji, each session shows a plain symbol of its kind (symbols font: terminal, globe,
// plug, file).
export const KIND_GLYPHS: Record<string, string> = { local: "\uf489", ssh: "\uf0ac", serial: "\uf1e6", preview: "\uf15b" };

export function pageIcons(
  ws: WorkspaceState,
  tab: Tab,
  emojiOf: { host(id: string): string | undefined; profile(id: string | undefined): string | undefined },
  useEmoji = true,
): { icons: string[]; more: number } {
  const ids = panesOf(tab.root);
  const ordered = ids.includes(tab.activePaneId) ? [tab.activePaneId, ...ids.filter((id) => id !== tab.activePaneId)] : ids;
  const icons = ordered.map((id) => {
    const pane = ws.panes[id];
    if (!useEmoji) return KIND_GLYPHS[pane?.kind ?? "local"];
    const emoji = pane?.kind === "ssh" && pane.hostId ? emojiOf.host(pane.hostId) : pane?.kind === "local" ? emojiOf.profile(pane.localProfileId) : undefined;
    return emoji || KIND_ICONS[pane?.kind ?? "local"];
  });
  return { icons: icons.slice(0, 3), more: icons.length > 3 ? icons.length - 3 : 0 };
}

type Notice = "idle" | "bell";

interface NoticeStore {
  byPane: Record<string, { idle?: boolean; bell?: boolean }>;
  // Terminal views report a finished command ("idle") or a bell here.
  mark(paneId: string, notice: Notice): void;
  clear(paneIds: string[]): void;
}

export const usePaneNotices = create<NoticeStore>((set) => ({
  byPane: {},
  mark: (paneId, notice) => set((s) => ({ byPane: { ...s.byPane, [paneId]: { ...s.byPane[paneId], [notice]: true } } })),
  clear: (paneIds) =>
    set((s) => {
      if (!paneIds.some((id) => id in s.byPane)) return {};
      const byPane = { ...s.byPane };
      for (const id of paneIds) delete byPane[id];
      return { byPane };
    }),
}));

// The markers a page shows; none while it is the active page.
export function pageMarkers(tab: Tab, active: boolean, notices: NoticeStore["byPane"]): Notice[] {
  if (active) return [];
  const ids = panesOf(tab.root);
  const markers: Notice[] = [];
  if (ids.some((id) => notices[id]?.idle)) markers.push("idle");
  if (ids.some((id) => notices[id]?.bell)) markers.push("bell");
  return markers;
}
