import { newId } from "../config/ids";
import { t } from "../i18n";
import { useHostStore } from "../stores/hostStore";
import { useLayoutStore } from "../stores/layoutStore";
import { getSettings } from "../stores/settingsStore";
import { emptyWorkspace, useWorkspaceStore, type WorkspaceState } from "../stores/workspaceStore";
import { defaultEnv, openLayout, type StoredNode } from "./model";
import { paneTitles } from "./localTitles";

type Obj = Record<string, unknown>;

// Opens the stored workspace again with new pane ids; each pane keeps its history id.
export function restoreSnapshot(): void {
  const snapshot = useLayoutStore.getState().snapshot as Obj | null;
  if (!snapshot || !Array.isArray(snapshot.tabs)) return;
  const env = defaultEnv((n) => t("workspace.spaceName", { n }));
  let ws: WorkspaceState = emptyWorkspace();
  const spaceNames = Array.isArray(snapshot.spaces) ? snapshot.spaces : [];
  ws.spaces = spaceNames.map((s) => ({ id: newId(), name: String((s as Obj)?.name ?? "") }));
  const hosts = useHostStore.getState().hosts;
  const recordByDefault = getSettings().recording?.defaultEnabled;
  const tabIds: string[] = [];
  for (const stored of snapshot.tabs as Obj[]) {
    if (!stored || typeof stored !== "object" || !stored.root || typeof stored.root !== "object") continue;
    const index = typeof stored.spaceIndex === "number" ? stored.spaceIndex : 0;
    if (!ws.spaces[index]) ws.spaces[index] = { id: newId(), name: "" };
    const opened = openLayout(ws, env, String(stored.title ?? ""), stored.root as StoredNode, {
      hosts,
      titles: paneTitles(),
      recordByDefault,
      spaceId: ws.spaces[index].id,
      historyIds: Array.isArray(stored.historyIds) ? stored.historyIds.map((h) => (typeof h === "string" ? h : undefined)) : [],
      activePaneIndex: typeof stored.activePaneIndex === "number" ? stored.activePaneIndex : 0,
    });
    if (!opened.tabId) continue;
    ws = opened.state;
    tabIds.push(opened.tabId);
  }
  ws.spaces = ws.spaces.filter(Boolean);
  if (tabIds.length === 0) return;
  const index = typeof snapshot.activeTabIndex === "number" ? snapshot.activeTabIndex : 0;
  const active = ws.tabs.find((tab) => tab.id === (tabIds[index] ?? tabIds[0]))!;
  ws.activeTabId = active.id;
  ws.activeSpaceId = active.spaceId;
  useWorkspaceStore.getState().adopt(ws);
}
