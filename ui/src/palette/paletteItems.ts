// The palette's items, group by group. Each group is a provider over the live stores; plugin
// command groups join PALETTE_PROVIDERS with one entry before the hosts.
import { backendOps } from "../terminal/backendOps";
import { confirmCloseTab } from "../components/workspace/closeDialogs";
import { alertDialog } from "../components/PasswordPrompt";
import { prompt } from "../components/workspace/prompt";
import { connectQuickTarget } from "../components/workspace/QuickConnectDialog";
import { openSerialDialog } from "../components/workspace/SerialDialog";
import { hostDisplayName } from "../connections/hostOrder";
import { describeError, t } from "../i18n";
import type { Services } from "../services/services";
import { bindingLabel } from "../settings/shortcuts/bindings";
import { useDialogRequestStore } from "../stores/dialogRequestStore";
import { useHostStore } from "../stores/hostStore";
import { getSettings } from "../stores/settingsStore";
import { useViewStore } from "../stores/viewStore";
import { useWorkspaceStore, type Pane } from "../stores/workspaceStore";
import { settingsToolView, toolViews } from "../views/fullViews";
import { parseQuickTarget, quickTargetLabel } from "../workspace/quickTarget";
import { openHostTab, openLocalTab, splitActivePane } from "../workspace/tabs";
import type { PaletteItem } from "./paletteItem";
import { pluginCommandItems } from "../plugins/paletteProvider";

export type PaletteProvider = (services: Services) => PaletteItem[];

const showTerminals = () => useViewStore.getState().show("terminals");

// The active tab's active pane, when it has a backend to write to.
export function activeBackendPane(): Pane | null {
  const ws = useWorkspaceStore.getState();
  const tab = ws.tabs.find((x) => x.id === ws.activeTabId);
  const pane = tab ? ws.panes[tab.activePaneId] : undefined;
  return pane?.backendId ? pane : null;
}

function paneSecondary(pane: Pane): string {
  if (pane.kind === "ssh") return pane.hostName ?? pane.title ?? "";
  if (pane.kind === "serial") return String((pane.serial as { path?: unknown } | undefined)?.path ?? "");
  return t("palette.localPty");
}

// The command text goes to the pane's backend through its kind's write (a preview counts as
// local), with a line feed at the end.
export async function runInPane(services: Services, pane: Pane): Promise<void> {
  const command = await prompt({ title: t("palette.runInPane"), label: t("palette.commandLabel") });
  if (command === null || !pane.backendId) return;
  const text = command.endsWith("\n") ? command : `${command}\n`;
  showTerminals();
  try {
    await backendOps(pane.kind === "preview" ? "local" : pane.kind, services.core.invoke).write(pane.backendId, text);
  } catch (error) {
    await alertDialog(t("palette.writeFailed"), describeError(error));
  }
}

const commandItems: PaletteProvider = (services) => {
  const group = t("palette.group.commands");
  const items: PaletteItem[] = [
    {
      id: "cmd:new-local",
      group,
      title: t("palette.newLocal"),
      icon: "＋",
      hint: bindingLabel("Cmd+T"),
      run: () => {
        openLocalTab();
        showTerminals();
      },
    },
    { id: "cmd:new-host", group, title: t("palette.newHost"), icon: "🖧", run: () => useDialogRequestStore.getState().ask({ kind: "host-editor", hostId: null }) },
    { id: "cmd:new-serial", group, title: t("palette.newSerial"), icon: "⌁", run: () => openSerialDialog() },
  ];
  const pane = activeBackendPane();
  if (pane) {
    const tabId = useWorkspaceStore.getState().activeTabId!;
    items.push(
      { id: "cmd:run-in-pane", group, title: t("palette.runInPane"), secondary: paneSecondary(pane), icon: "▶", run: () => runInPane(services, pane) },
      { id: "cmd:split-v", group, title: t("palette.splitV"), icon: "◫", hint: bindingLabel("Cmd+D"), run: () => void splitActivePane("row") },
      { id: "cmd:split-h", group, title: t("palette.splitH"), icon: "⊟", hint: bindingLabel("Cmd+Shift+D"), run: () => void splitActivePane("column") },
      { id: "cmd:close-tab", group, title: t("palette.closeTab"), icon: "✕", hint: bindingLabel("Cmd+W"), run: () => confirmCloseTab(services.workspace, tabId) },
    );
  }
  return items;
};

const spaceItems: PaletteProvider = () => {
  const group = t("palette.group.spaces");
  const ws = useWorkspaceStore.getState();
  return [
    ...ws.spaces.map((space, index) => ({
      id: `space:${space.id}`,
      group,
      title: space.name,
      icon: "▦",
      hint: index < 9 ? bindingLabel(`Cmd+${index + 1}`) : undefined,
      run: () => {
        useWorkspaceStore.getState().setActiveSpace(space.id);
        showTerminals();
      },
    })),
    {
      id: "space:new",
      group,
      title: t("palette.newSpace"),
      icon: "＋",
      hint: bindingLabel("Cmd+Shift+N"),
      run: () => {
        useWorkspaceStore.getState().newSpace();
        openLocalTab();
        showTerminals();
      },
    },
  ];
};

const viewItems: PaletteProvider = () => {
  const group = t("palette.group.views");
  const views = toolViews();
  const listed = getSettings()
    .sidebar.order.map((id) => views.get(id))
    .filter((v) => v !== undefined);
  return [...listed, settingsToolView()].map((view) => ({
    id: `view:${view.id}`,
    group,
    title: t("palette.goTo", { view: view.label }),
    icon: view.icon,
    run: () => useViewStore.getState().show(view.id),
  }));
};

const hostItems: PaletteProvider = () => {
  const group = t("palette.group.hosts");
  return useHostStore.getState().hosts.map((host) => ({
    id: `host:${host.id}`,
    group,
    title: hostDisplayName(host),
    secondary: `${host.username}@${host.host}:${host.port}`,
    icon: "🖥",
    run: () => {
      openHostTab(host);
      showTerminals();
    },
  }));
};

const pluginItems: PaletteProvider = (services) => pluginCommandItems((id) => services.plugins.host.registered(id)?.plugin.manifest.name ?? id);

export const PALETTE_PROVIDERS: PaletteProvider[] = [commandItems, spaceItems, viewItems, pluginItems, hostItems];

// A search that reads as user@host[:port] offers a one-time connection first.
export function quickConnectItem(services: Services, search: string): PaletteItem | null {
  const target = parseQuickTarget(search.trim());
  if (!target) return null;
  return {
    id: "quick-connect",
    group: t("palette.group.quick"),
    title: t("palette.connectTo", { target: quickTargetLabel(target) }),
    secondary: t("palette.quickNote"),
    icon: "⚡",
    run: () => connectQuickTarget(services.workspace, target),
  };
}
