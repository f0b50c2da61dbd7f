import type { CommandReply } from "../bridge/commands";
import type { HostProfile } from "../config/defaults";
import { loadConfig, serializeDocument, type Persistence } from "../config/persistence";
import { i18n, pickLanguage, t } from "../i18n";
import { debounce } from "../lib/debounce";
import type { Invoke, Listen } from "../bridge";
import { markStartup } from "../lib/startupMarks";
import { tolerant } from "../lib/tolerant";
import { useHostStore } from "../stores/hostStore";
import { applyMonitorReport } from "../monitor/monitorReports";
import { hostIdOf, useConnectionStore, useHopProgressStore, useTransferStore } from "../stores/liveStores";
import { useModalStore } from "../stores/modalStore";
import { getSettings, useSettingsStore } from "../stores/settingsStore";
import { toast } from "../stores/toastStore";
import { useViewStore } from "../stores/viewStore";
import { useWorkspaceStore, type WorkspaceState } from "../stores/workspaceStore";
import type { Services } from "../services/services";
import { mirrorArgs } from "../workspace/mirror";
import { restoreSnapshot } from "../workspace/restore";
import { storedEnvironment } from "../workspace/storedEnvironment";
import { openLocalTab, openSshTab } from "../workspace/tabs";
import { ConnectionNotices } from "./connectionNotices";
import { HostKeyPromptBody, hostKeyDetails, hostKeyTitle } from "./hostKeyPrompt";
import { HostKeyQueue, hostKeyRequestOf } from "./hostKeyQueue";
import { installQuitHook } from "./quitHook";
import { trayHosts } from "./trayHosts";
import { startSystemProxyTracking } from "../proxy/systemProxyTracking";
import type { SystemProxyTracker } from "../proxy/systemProxyTracker";
import { followTrayItems, startPluginHost } from "../plugins/hostWiring";

export interface BootDeps {
  services: Services;
  fontsRegistered: Promise<void>;
  render(): void;
}

// Every start-up call may meet a subsystem that is not built yet; listening never blocks
// the start either.
async function listenAll(listen: Listen, entries: Array<[string, (payload: unknown) => void]>) {
  for (const [name, callback] of entries) {
    try {
      await listen(name, callback);
    } catch (error) {
      console.error(`listen ${name}:`, error);
    }
  }
}

function makeHostKeyQueue(invoke: Invoke): HostKeyQueue {
  const open = new Map<string, number>();
  const closedByCore = new Set<string>();
  const queue: HostKeyQueue = new HostKeyQueue(
    (request) => {
      const modals = useModalStore.getState();
      const details = hostKeyDetails(request);
      const answer = modals.open({
        title: hostKeyTitle(details),
        body: <HostKeyPromptBody details={details} />,
        buttons: [
          { label: t("hostKey.reject"), value: "reject", danger: true },
          { label: t("hostKey.accept"), value: "accept", primary: true },
        ],
      });
      open.set(request.key, useModalStore.getState().modals.at(-1)!.id);
      void answer.then((value) => {
        open.delete(request.key);
        if (closedByCore.delete(request.key)) return; // the core withdrew it; nothing to answer
        invoke("ssh_host_key_decide", { progressKey: request.key, accepted: value === "accept" }).catch(() => {});
        queue.answered(request.key);
      });
    },
    (key) => {
      closedByCore.add(key);
      const id = open.get(key);
      if (id !== undefined) useModalStore.getState().close(id, null);
    },
  );
  return queue;
}

function applyConnection(snapshot: unknown, notices: ConnectionNotices): void {
  if (!snapshot || typeof snapshot !== "object") return;
  const report = snapshot as Record<string, unknown>;
  const hostId = hostIdOf(report);
  if (!hostId) return;
  const previous = useConnectionStore.getState().byId[hostId];
  if (!useConnectionStore.getState().apply(hostId, report)) return;
  useWorkspaceStore.getState().applyHostSnapshot(report, previous);
  if (report.settled === true) useHopProgressStore.getState().set(hostId, null);
  const { cameOnline, notice } = notices.apply(hostId, report);
  const saved = useHostStore.getState().hosts.find((h) => h.id === hostId);
  if (cameOnline && saved && !hostId.startsWith("quick-")) useHostStore.getState().touchHost(hostId);
  if (notice) {
    const name = saved?.name || useWorkspaceStore.getState().quickConnectHosts[hostId]?.name || saved?.host || hostId;
    if (notice === "reconnected") toast.success(t("connections.reconnected", { name }));
    else toast.error(t("connections.reconnectFailed", { name }));
  }
}

// Records of the start-up snapshot are applied silently; a live record that finishes a
// transfer which left symbolic links behind says so.
function applyLiveTransfer(record: Record<string, unknown>): void {
  const outcome = useTransferStore.getState().apply(record);
  const skipped = typeof record.skippedSymlinks === "number" ? record.skippedSymlinks : 0;
  if (outcome.finished && skipped > 0) toast.info(t("transfers.symlinksSkipped"), t("transfers.symlinksSkippedBody", { count: skipped }));
}

function applyMonitor(report: unknown): void {
  applyMonitorReport(report);
}

function applyHopProgress(payload: unknown): void {
  if (!payload || typeof payload !== "object") return;
  const p = payload as Record<string, unknown>;
  const key = [p.requestKey, p.key, p.progressKey].find((v): v is string => typeof v === "string") ?? "";
  if (!key.startsWith("managed-")) return;
  // A managed report wraps the progress as {requestKey, progress}.
  const progress = p.progress && typeof p.progress === "object" ? (p.progress as Record<string, unknown>) : p;
  const host = useHostStore.getState().hosts.find((h) => key.startsWith(`managed-${h.id}-`) && h.jumpChain?.length);
  if (host) useHopProgressStore.getState().set(host.id, progress);
}

function adoptWorkspace(workspace: unknown): boolean {
  if (!workspace || typeof workspace !== "object" || !Array.isArray((workspace as WorkspaceState).tabs)) return false;
  const ws = workspace as WorkspaceState;
  useWorkspaceStore.getState().adopt(ws);
  return true;
}

export interface Booted {
  persistence: Persistence;
  systemProxy: SystemProxyTracker;
}

export async function boot(deps: BootDeps): Promise<Booted> {
  const { services } = deps;
  const { invoke, listen } = services.core;
  const persistence = await loadConfig(invoke);
  installQuitHook(persistence);
  markStartup("config-loaded");

  // 1. Cached fonts are registered; downloads go on in the background.
  await deps.fontsRegistered.catch(() => {});
  markStartup("fonts-registered");

  // 2. Connections.
  const keys = makeHostKeyQueue(invoke);
  const notices = new ConnectionNotices();
  const applyConnectionSnapshot = (snapshot: unknown) => applyConnection(snapshot, notices);
  await listenAll(listen, [
    ["monitor://changed", applyMonitor],
    ["connections://changed", applyConnectionSnapshot],
    [
      "connections://host-key",
      (p) => {
        const r = hostKeyRequestOf(p);
        if (r) keys.offer(r);
      },
    ],
    ["connections://host-key-closed", (p) => typeof p === "string" && keys.closedByCore(p)],
    ["connections://progress", applyHopProgress],
  ]);
  const init = await tolerant("connections_initialize", () =>
    invoke<CommandReply<"connections_initialize">>("connections_initialize", { config: JSON.parse(JSON.stringify(serializeDocument())) }),
  );
  const adopted = adoptWorkspace(init?.workspace);
  for (const c of init?.connections ?? []) applyConnectionSnapshot(c);
  for (const m of init?.monitor ?? []) applyMonitor(m);
  for (const k of init?.hostKeys ?? []) {
    const r = hostKeyRequestOf(k);
    if (r) keys.offer(r);
  }

  markStartup("connections");
  // 3. Transfers.
  await listenAll(listen, [
    ["transfers://changed", (p) => p && typeof p === "object" && applyLiveTransfer(p as Record<string, unknown>)],
    ["transfers://persistence-error", (p) => toast.error(t("transfers.persistenceError"), String(p ?? ""))],
  ]);
  const health = await tolerant("transfers_health", () => invoke<string | null>("transfers_health"));
  if (health) toast.error(t("transfers.persistenceError"), String(health));
  const transfers = await tolerant("transfers_snapshot", () => invoke<unknown[]>("transfers_snapshot"));
  for (const tr of Array.isArray(transfers) ? transfers : []) {
    if (tr && typeof tr === "object") useTransferStore.getState().apply(tr as Record<string, unknown>);
  }

  markStartup("transfers");
  // 4. Plugins load on their own; start-up does not wait.
  startPluginHost(services.plugins);

  // 5. Language.
  const settings = getSettings();
  const language = pickLanguage(settings.language);
  await i18n.changeLanguage(language);
  if (!settings.language) persistence.automatic(() => useSettingsStore.getState().set("language", language));

  // 6. Workspace.
  if (!adopted && getSettings().restoreWorkspaceOnStartup) restoreSnapshot();

  // 7. Restored panes get their stored environment; then the workspace mirror goes out once
  // and follows every change, and SSH panes may open.
  for (const pane of Object.values(useWorkspaceStore.getState().panes)) {
    if (pane.kind !== "ssh" || !pane.historyId || pane.backendId) continue;
    const environment = await storedEnvironment(pane).catch(() => undefined);
    if (environment) useWorkspaceStore.getState().updatePane(pane.id, { environment });
  }
  const mirror = services.mirror;
  const sendMirror = () =>
    void mirror.offer(mirrorArgs(useWorkspaceStore.getState(), getSettings(), useHostStore.getState().hosts));
  sendMirror();
  useWorkspaceStore.subscribe(sendMirror);
  useSettingsStore.subscribe((s, prev) => {
    const a = s.settings;
    const b = prev.settings;
    if (
      a.restoreEnvironment !== b.restoreEnvironment ||
      a.workspaceEnvironmentMode !== b.workspaceEnvironmentMode ||
      a.workspaceEnvironmentNames !== b.workspaceEnvironmentNames
    ) {
      sendMirror();
    }
  });
  services.backends.releaseSshPanes();

  // 8. Tray.
  await listenAll(listen, [
    [
      "tray://new-local-terminal",
      () => {
        openLocalTab();
        useViewStore.getState().show("terminals");
      },
    ],
    [
      "tray://open-ssh-host",
      (p) => {
        if (typeof p !== "string" || !openSshTab(p)) return;
        useViewStore.getState().show("terminals");
      },
    ],
  ]);
  const sendTrayHosts = (hosts: HostProfile[]) =>
    tolerant("tray_set_hosts", () => invoke("tray_set_hosts", { hosts: trayHosts(hosts) }), "同步托盘主机失败:");
  await sendTrayHosts(useHostStore.getState().hosts);
  const laterTrayHosts = debounce(() => void sendTrayHosts(useHostStore.getState().hosts), 300);
  useHostStore.subscribe((s, prev) => s.hosts !== prev.hosts && laterTrayHosts());
  await followTrayItems(services.plugins.host, (items) =>
    tolerant("tray_set_plugin_items", () => invoke("tray_set_plugin_items", { items }), "同步托盘插件菜单项失败:"),
  ).catch((error) => console.error("listen tray://plugin-item:", error));

  // 9. Render; the system proxy is followed from then on.
  markStartup("render");
  deps.render();
  const systemProxy = startSystemProxyTracking(services.core, (change) => persistence.automatic(change));
  return { persistence, systemProxy };
}
