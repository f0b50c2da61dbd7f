import { applyLook, rootLook } from "../appearance/appearance";
import { i18n, pickLanguage } from "../i18n";
import type { Services } from "../services/services";
import { useHostStore } from "../stores/hostStore";
import { getSettings, useSettingsStore } from "../stores/settingsStore";
import { useViewStore } from "../stores/viewStore";
import { useWorkspaceStore } from "../stores/workspaceStore";
import { confirmCloseTab } from "../components/workspace/closeDialogs";
import { useTerminalSessions } from "../terminal/session/sessionStore";
import { openLocalTab, splitActivePane } from "../workspace/tabs";
import { startHealthMonitor } from "./healthMonitorStart";
import { startReachabilityPoll } from "./reachability";
import { installShortcuts } from "./shortcuts";

function rememberTheme(theme: string): void {
  try {
    localStorage.setItem("ombrel-theme", theme);
  } catch {
    // storage unavailable: the splash falls back to its default colours
  }
}

// The document follows every appearance setting; the splash of the next start reads the theme.
function followAppearance(): void {
  let shown = rootLook(getSettings());
  applyLook(document.documentElement, shown);
  rememberTheme(getSettings().theme);
  useSettingsStore.subscribe((s, prev) => {
    if (s.settings === prev.settings) return;
    const look = rootLook(s.settings);
    if (JSON.stringify(look) === JSON.stringify(shown)) return;
    shown = look;
    applyLook(document.documentElement, look);
    if (s.settings.theme !== prev.settings.theme) rememberTheme(s.settings.theme);
  });
}

function runAction(action: string, services: Services): boolean {
  const ws = useWorkspaceStore.getState();
  switch (action) {
    case "new-tab":
      openLocalTab();
      useViewStore.getState().show("terminals");
      return true;
    case "close-view":
      services.navigation.closeSurface();
      return true;
    case "find": {
      const tab = useViewStore.getState().view === "terminals" ? ws.tabs.find((t) => t.id === ws.activeTabId) : undefined;
      if (!tab || !useTerminalSessions.getState().sessions[tab.activePaneId]) return false;
      useTerminalSessions.getState().openFind(tab.activePaneId);
      return true;
    }
    case "close-tab":
      if (useViewStore.getState().view !== "terminals") {
        services.navigation.closeSurface();
        return true;
      }
      // With no tab left the window hides, as closing it would.
      if (ws.activeTabId) void confirmCloseTab(services.workspace, ws.activeTabId);
      else services.core.invoke("plugin:window|hide").catch(() => {});
      return true;
    // "split-v" (Cmd+D) puts the new pane beside the old one, "split-h" below it.
    case "split-v":
      return splitActivePane("row");
    case "split-h":
      return splitActivePane("column");
    case "palette":
      useViewStore.getState().setPaletteOpen(!useViewStore.getState().paletteOpen);
      return true;
    case "view-settings":
      useViewStore.getState().show("settings");
      return true;
    case "new-space":
      ws.newSpace();
      openLocalTab();
      useViewStore.getState().show("terminals");
      return true;
    default: {
      const space = /^space-(\d)$/.exec(action);
      if (!space || !ws.spaces[Number(space[1]) - 1]) return false;
      ws.setActiveSpace(ws.spaces[Number(space[1]) - 1].id);
      return true;
    }
  }
}

// What runs once the application is on screen.
export function startShell(services: Services): void {
  services.navigation.start();
  installShortcuts(
    {
      customShortcuts: () => getSettings().customShortcuts,
      viewOpen: () => useViewStore.getState().view !== "terminals",
      noActiveTab: () => !useWorkspaceStore.getState().activeTabId,
    },
    (action) => runAction(action, services),
  );
  followAppearance();
  // Views translate through react-i18next, so a new language redraws every open one.
  useSettingsStore.subscribe((s, prev) => {
    if (s.settings.language !== prev.settings.language) void i18n.changeLanguage(pickLanguage(s.settings.language));
  });
  startReachabilityPoll(() => useHostStore.getState().hosts, services.core.invoke);
  startHealthMonitor(services.core);
  // An empty workspace gets one local terminal, so the window is usable at once; it is titled
  // after the login shell, which the core names first.
  void services.loginShell().then(() => {
    if (useWorkspaceStore.getState().tabs.length === 0) openLocalTab();
  });
}
