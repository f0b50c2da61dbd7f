// What ties the plugin host to the rest of the page once it runs: the tray entries, the
// plugin shortcuts, the tool menu's order and the test hook.
import { normalizeSidebar } from "../config/sidebar";
import { getSettings, useSettingsStore } from "../stores/settingsStore";
import { useCatalogSourceStore } from "./catalogSource";
import { comboMatches, useContributionStore, type TrayItem } from "./contributions";
import type { PluginServices } from "./createPluginHost";
import type { PluginHost } from "./pluginHost";

// The tray shows the plugins' entries and passes their clicks back; the first list goes out
// before this resolves.
export async function followTrayItems(host: PluginHost, send: (items: Array<{ id: string; label: string }>) => Promise<unknown>): Promise<void> {
  const sendItems = (items: TrayItem[]) => send(items.map((i) => ({ id: i.id, label: i.label })));
  useContributionStore.subscribe((s, prev) => void (s.trayItems !== prev.trayItems && sendItems(s.trayItems)));
  await sendItems(useContributionStore.getState().trayItems);
  await host.core.listen("tray://plugin-item", (payload) => {
    const id = String(payload);
    const item = useContributionStore.getState().trayItems.find((i) => i.id === id);
    Promise.resolve()
      .then(() => {
        if (!item) throw new Error("no plugin");
        return item.run();
      })
      .catch((error) => console.error(`托盘插件菜单项 ${id} 执行失败:`, error));
  });
}

export function followShortcuts(target: Window): () => void {
  const onKey = (event: KeyboardEvent) => {
    const match = useContributionStore.getState().shortcuts.find((s) => comboMatches(s.combo, event));
    if (!match) return;
    event.preventDefault();
    event.stopPropagation();
    Promise.resolve()
      .then(() => match.run())
      .catch((error) => console.error(`插件快捷键 ${match.id} 执行失败:`, error));
  };
  target.addEventListener("keydown", onKey, true);
  return () => target.removeEventListener("keydown", onKey, true);
}

// A plugin view's id joins the tool menu's stored order once it exists; it keeps its place
// while the plugin is off.
export function followViewOrder(): () => void {
  const place = () => {
    const ids = useContributionStore.getState().views.map((v) => v.id);
    const sidebar = getSettings().sidebar;
    if (ids.every((id) => sidebar.order.includes(id))) return;
    useSettingsStore.getState().set("sidebar", normalizeSidebar(sidebar, ids));
  };
  return useContributionStore.subscribe((s, prev) => void (s.views !== prev.views && place()));
}

export function installPluginTestHook(target: Window, plugins: PluginServices): void {
  if (!target.navigator.webdriver) return;
  const w = target as unknown as { __ombrelTest?: Record<string, unknown> };
  w.__ombrelTest = {
    ...(w.__ombrelTest ?? {}),
    setPluginCatalog: (url: string) => useCatalogSourceStore.getState().set(url),
    pluginConsole: () => plugins.console.lines(),
  };
}

export function startPluginHost(plugins: PluginServices, target: Window = window): void {
  installPluginTestHook(target, plugins);
  followShortcuts(target);
  followViewOrder();
  void plugins.host.startup();
}
