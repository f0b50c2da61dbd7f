// The workspace's menus: new page, page, space and the pane header's split menu.
import { hostDisplayName } from "../../connections/hostOrder";
import { t } from "../../i18n";
import { useDialogRequestStore } from "../../stores/dialogRequestStore";
import { useHostStore } from "../../stores/hostStore";
import { useLayoutStore } from "../../stores/layoutStore";
import { toast } from "../../stores/toastStore";
import { useViewStore } from "../../stores/viewStore";
import { useWorkspaceStore } from "../../stores/workspaceStore";
import { layoutHostsGone, type SplitSource } from "../../workspace/model";
import { localTitle } from "../../workspace/localTitles";
import { openHostTab, openLocalTab, openSavedLayout, saveTabAsLayout, type WorkspaceOps } from "../../workspace/tabs";
import { panesOf, type Direction } from "../../workspace/tree";
import { confirmCloseSpace, confirmCloseTab } from "./closeDialogs";
import type { MenuItem } from "./PopupMenu";
import { prompt } from "./prompt";
import { openQuickConnectDialog } from "./QuickConnectDialog";
import { openSerialDialog } from "./SerialDialog";

const showTerminals = () => useViewStore.getState().show("terminals");
const hostLabel = (h: { username: string; host: string; port: number }) => `${h.username}@${h.host}:${h.port}`;

export function newPageMenu(ops: WorkspaceOps): MenuItem[] {
  const { localProfiles, hosts } = useHostStore.getState();
  const items: MenuItem[] = localProfiles.map((p, i) => ({
    label: localTitle(p.id),
    hint: i === 0 ? "Ctrl+Shift+T" : undefined,
    className: "new-local",
    onSelect: () => {
      openLocalTab(p.id);
      showTerminals();
    },
  }));
  items.push({ label: t("ws.menu.serial"), className: "new-serial", onSelect: () => openSerialDialog() });
  items.push({ label: t("ws.quick.menu"), className: "new-quick", onSelect: () => void openQuickConnectDialog(ops) });
  for (const h of hosts)
    items.push({
      label: h.name || h.host,
      hint: hostLabel(h),
      className: "new-host",
      onSelect: () => {
        openHostTab(h);
        showTerminals();
      },
    });
  for (const layout of useLayoutStore.getState().layouts)
    items.push({
      label: layout.name,
      marker: layoutHostsGone(layout.hostIds, hosts) ? t("ws.layout.hostGone") : undefined,
      className: "open-layout",
      onSelect: () => {
        if (openSavedLayout(layout)) showTerminals();
      },
    });
  return items;
}

// One entry per saved host and local profile behind the page's panes, each once: the way back
// to the settings a failed connection names.
function sessionConfigItems(paneIds: string[]): MenuItem[] {
  const { panes } = useWorkspaceStore.getState();
  const { hosts, localProfiles } = useHostStore.getState();
  const ask = useDialogRequestStore.getState().ask;
  const items = new Map<string, MenuItem>();
  for (const id of paneIds) {
    const pane = panes[id];
    const host = pane?.kind === "ssh" ? hosts.find((h) => h.id === pane.hostId) : undefined;
    const profile = pane?.kind === "local" ? localProfiles.find((p) => p.id === pane.localProfileId) : undefined;
    if (host && !items.has(`host:${host.id}`))
      items.set(`host:${host.id}`, { label: t("ws.menu.sessionConfig", { name: hostDisplayName(host) }), className: "session-config", onSelect: () => ask({ kind: "host-editor", hostId: host.id }) });
    if (profile && !items.has(`local:${profile.id}`))
      items.set(`local:${profile.id}`, { label: t("ws.menu.sessionConfig", { name: localTitle(profile.id) }), className: "session-config", onSelect: () => ask({ kind: "local-editor", profileId: profile.id }) });
  }
  return [...items.values()];
}

export function pageMenu(ops: WorkspaceOps, tabId: string): MenuItem[] {
  const ws = useWorkspaceStore.getState();
  const tab = ws.tabs.find((x) => x.id === tabId);
  if (!tab) return [];
  const items: MenuItem[] = [...sessionConfigItems(panesOf(tab.root)), { label: t("ws.menu.closePage"), className: "close-page", onSelect: () => void confirmCloseTab(ops, tabId) }];
  for (const space of ws.spaces)
    if (space.id !== tab.spaceId)
      items.push({ label: t("ws.menu.moveTo", { name: space.name }), className: "move-page", onSelect: () => useWorkspaceStore.getState().moveTabToSpace(tabId, space.id) });
  items.push({
    label: t("ws.layout.save"),
    className: "save-layout",
    onSelect: () =>
      void prompt({ title: t("ws.layout.saveTitle"), label: t("ws.layout.nameLabel"), initial: tab.title }).then((name) => {
        if (name !== null && saveTabAsLayout(tabId, name)) toast.success(t("ws.layout.saved"));
      }),
  });
  return items;
}

export function spaceMenu(ops: WorkspaceOps, spaceId: string): MenuItem[] {
  const space = useWorkspaceStore.getState().spaces.find((s) => s.id === spaceId);
  if (!space) return [];
  return [
    {
      label: t("ws.menu.rename"),
      className: "rename-space",
      onSelect: () =>
        void prompt({ title: t("ws.menu.renameTitle"), label: t("ws.menu.spaceLabel"), initial: space.name }).then(
          (name) => name !== null && useWorkspaceStore.getState().renameSpace(spaceId, name),
        ),
    },
    {
      label: t("ws.menu.newPageHere"),
      className: "new-page-here",
      onSelect: () => {
        useWorkspaceStore.getState().setActiveSpace(spaceId);
        openLocalTab();
        showTerminals();
      },
    },
    { label: t("ws.menu.closeSpace"), className: "close-space", onSelect: () => void confirmCloseSpace(ops, spaceId) },
  ];
}

// The split menu asks for the direction first, then for what the new pane opens.
export function splitMenu(tabId: string, paneId: string): MenuItem[] {
  const sources = (direction: Direction): MenuItem[] => {
    const pane = useWorkspaceStore.getState().panes[paneId];
    const { localProfiles, hosts } = useHostStore.getState();
    const split = (source?: SplitSource) => () => void useWorkspaceStore.getState().splitPane(tabId, paneId, direction, source);
    const items: MenuItem[] = [];
    if (pane?.kind === "ssh" || pane?.kind === "serial") items.push({ label: pane.title ?? "", className: "split-source split-same", onSelect: split() });
    for (const p of localProfiles) items.push({ label: localTitle(p.id), className: "split-source split-local", onSelect: split({ kind: "local", localProfileId: p.id }) });
    for (const h of hosts)
      if (!(pane?.kind === "ssh" && pane.hostId === h.id))
        items.push({ label: h.name || h.host, hint: hostLabel(h), className: "split-source split-host", onSelect: split({ kind: "ssh", hostId: h.id, hostName: h.name || h.host }) });
    return items;
  };
  return [
    { label: t("workspace.splitRow"), className: "split-row", onSelect: () => sources("row") },
    { label: t("workspace.splitColumn"), className: "split-column", onSelect: () => sources("column") },
  ];
}
