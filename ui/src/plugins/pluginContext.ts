// The context object a plugin gets at activation: the interface's services, each call
// checked here because the core checks no grant, ownership or trust.
import { i18n } from "../i18n";
import { useHostStore } from "../stores/hostStore";
import { useModalStore } from "../stores/modalStore";
import { getSettings, useSettingsStore } from "../stores/settingsStore";
import { toast, useToastStore } from "../stores/toastStore";
import { useViewStore } from "../stores/viewStore";
import { useWorkspaceStore } from "../stores/workspaceStore";
import { backendOps } from "../terminal/backendOps";
import { openHostTab, openLocalTab } from "../workspace/tabs";
import { panesOf } from "../workspace/tree";
import { prefixedId, themeRule, type ContributionKind, type ContributionLists } from "./contributions";
import { followActiveOutput, type ActivePane } from "./activeOutput";
import { eventAllowed } from "./eventAllowlist";
import { execLocal } from "./localExec";
import { grantSatisfies, HOST_API_VERSION } from "./manifest";
import { type PluginHost, type RegisteredPlugin } from "./pluginHost";
import { configService } from "./configService";
import type { ServiceDeps } from "./serviceDeps";
import { sftpService } from "./sftpService";
import { Sidecar } from "./sidecar";
import { EXEC_STREAM, openStreamHandle, PROCESS_STREAM, type StreamOwner } from "./streamHandle";
import { tunnelService } from "./tunnelService";

export const processGrantRefusal = (id: string) => `插件 ${id} 未获用户授予 process 能力（L1）：请到「设置 → 插件」确认其能力声明后重试`;

// Paths the user chose in a save dialog during this page session, shared by all plugins.
const writablePaths = new Set<string>();

type Item<K extends ContributionKind> = Omit<ContributionLists[K][number], "pluginId">;

export function buildPluginContext(host: PluginHost, r: RegisteredPlugin) {
  const { core } = host;
  const id = r.id;
  const hold = (release: () => void) => r.disposers.push(release);
  const guard = (what: string, run: () => void) => {
    try {
      run();
    } catch (error) {
      console.error(`插件 ${id} 的回调 ${what} 出错:`, error);
    }
  };
  const owner: StreamOwner = { hold, guard };
  const grant = () => getSettings().trustedCapabilities[id];
  const requireProcess = () => {
    if (!grantSatisfies(grant(), "process")) throw new Error(processGrantRefusal(id));
  };
  const listenHeld = async (name: string, callback: (payload: unknown) => void) => {
    const unlisten = await core.listen(name, (payload) => guard(name, () => callback(payload)));
    hold(unlisten);
    return unlisten;
  };

  const register =
    <K extends ContributionKind>(kind: K) =>
    (item: Item<K>) =>
      host.contribute(id, kind, { ...item, id: prefixedId(id, String(item.id)), pluginId: id } as ContributionLists[K][number]);

  const savedHost = (hostId: string) => {
    const found = useHostStore.getState().hosts.find((h) => h.id === hostId);
    if (!found) throw new Error(`未知主机: ${hostId}`);
    return found;
  };
  const serviceDeps: ServiceDeps = { pluginId: id, core, host, requireProcess, savedHost, listenHeld, guard };
  const terminalSession = async (hostId: string) => {
    const reply = await core.invoke<unknown>("connection_session", { hostId, owner: "terminal" });
    return typeof reply === "string" ? reply : String((reply as { sessionId?: unknown })?.sessionId ?? "");
  };

  // The sidecar starts with the context; calls start it again while it is down.
  const sidecar = new Sidecar(id, r.plugin.manifest, {
    invoke: core.invoke,
    platformKey: () => host.deps.platformKey(),
    grant,
    log: (message, error) => console.error(message, error),
  });
  r.sidecar = sidecar;
  if (r.plugin.manifest.sidecar) {
    if (grantSatisfies(grant(), "sidecar")) void sidecar.start();
    void listenHeld(`sidecar://${id}/exit`, (code) => {
      sidecar.exited();
      toast.error(`插件 ${id} 的原生程序异常退出`, `退出码 ${String(code)}，其 sidecar 已不可用。可重新启用插件或到设置页重新确认。`);
    }).catch((error) => console.error(`插件 ${id} 无法监听 sidecar 退出:`, error));
  }

  const activePane = () => {
    const ws = useWorkspaceStore.getState();
    const tab = ws.tabs.find((t) => t.id === ws.activeTabId);
    const pane = tab ? ws.panes[tab.activePaneId] : undefined;
    if (!pane || !pane.backendId || !["local", "ssh", "serial"].includes(pane.kind)) return null;
    return { paneId: pane.id, kind: pane.kind, backendId: pane.backendId };
  };
  const writeTo = async (pane: { kind: string; backendId: string } | null, text: string) => {
    if (!pane) return false;
    try {
      await backendOps(pane.kind, core.invoke).write(pane.backendId, text);
      useViewStore.getState().show("terminals");
      return true;
    } catch {
      return false;
    }
  };

  return {
    pluginId: id,
    apiVersion: HOST_API_VERSION,
    ui: {
      registerView: register("views"),
      registerCommand: register("commands"),
      registerSettingsSection: register("settingsSections"),
      registerShortcut: register("shortcuts"),
      registerTrayItem: register("trayItems"),
      registerTheme: (item: Item<"themes">) => {
        const dispose = register("themes")(item);
        // The theme's variables apply while the root element names the theme.
        const themeId = prefixedId(id, String(item.id));
        const style = document.createElement("style");
        style.dataset.pluginTheme = themeId;
        style.textContent = themeRule(themeId, item.vars ?? {});
        document.head.appendChild(style);
        const remove = () => style.remove();
        hold(remove);
        return () => {
          dispose();
          remove();
        };
      },
      toast: {
        ...toast,
        update: (toastId: number, patch: Record<string, unknown>) => useToastStore.getState().update(toastId, patch),
      },
      modal: {
        confirm: (title: string, body?: string) =>
          useModalStore
            .getState()
            .open({ title, body, buttons: [{ label: i18n.t("plugins.cancel"), value: "cancel" }, { label: i18n.t("plugins.ok"), value: "ok", primary: true }] })
            .then((v) => v === "ok"),
        alert: (title: string, body?: string) => useModalStore.getState().open({ title, body, buttons: [{ label: i18n.t("plugins.ok"), value: "ok", primary: true }] }).then(() => undefined),
        openForm: (options: { title: string; body?: unknown; buttons?: Array<{ label: string; value: string; primary?: boolean; danger?: boolean }> }) =>
          useModalStore.getState().open({ title: options.title, body: options.body as never, buttons: options.buttons ?? [{ label: i18n.t("plugins.ok"), value: "ok", primary: true }] }),
        close: (value: string | null = null) => {
          const top = useModalStore.getState().modals.at(-1);
          if (top) useModalStore.getState().close(top.id, value);
        },
        setCancelable: () => {},
      },
      navigate: (view: string) => useViewStore.getState().show(view),
    },
    plugins: {
      expose: (name: string, fn: (a?: unknown, b?: unknown) => unknown) => {
        if (r.services.has(name)) throw new Error(`插件 ${id} 服务名冲突，拒绝注册: ${name}`);
        r.services.set(name, fn);
        return () => void (r.services.get(name) === fn && r.services.delete(name));
      },
      invoke: (target: string, name: string, a?: unknown, b?: unknown) => host.invokeService(target, name, a, b),
      isActive: (target: string) => host.isActive(target),
    },
    terminal: {
      getActivePane: activePane,
      writeActive: (text: string) => writeTo(activePane(), text),
      writePane: (paneId: string, text: string) => {
        const ws = useWorkspaceStore.getState();
        const pane = ws.panes[paneId];
        const tab = ws.tabs.find((t) => panesOf(t.root).includes(paneId));
        if (tab) ws.activateTab(tab.id);
        return writeTo(pane?.backendId ? { kind: pane.kind, backendId: pane.backendId } : null, text);
      },
      focusActive: () => useViewStore.getState().show("terminals"),
      onOutput: (callback: (data: string, pane: ActivePane) => void) => {
        const stop = followActiveOutput(core.listen, activePane, (data, pane) => guard("terminal.onOutput", () => callback(data, pane)));
        hold(stop);
        return stop;
      },
    },
    hosts: {
      list: () =>
        useHostStore.getState().hosts.map((h) => ({ id: h.id, name: h.name, host: h.host, port: h.port, username: h.username, group: h.group, tags: h.tags, favorite: h.favorite })),
      connect: (hostId: string) => core.invoke("connection_ensure", { host: savedHost(hostId), owner: "terminal" }),
      exec: async (hostId: string, command: string, options: { timeoutSecs?: number } = {}) => {
        requireProcess();
        savedHost(hostId);
        const sessionId = await terminalSession(hostId);
        return core.invoke("ssh_exec", { sessionId, command, timeoutSecs: options.timeoutSecs ?? null });
      },
      disconnect: (hostId: string) => (savedHost(hostId), core.invoke("connection_disconnect", { hostId })),
      reconnect: async (hostId: string) => {
        await core.invoke("connection_reconnect", { hostId, host: savedHost(hostId) });
        return terminalSession(hostId);
      },
      execLocal: async (command: string, options?: { timeoutSecs?: number }) => {
        requireProcess();
        return execLocal(core, command, options);
      },
      execStream: async (hostId: string, command: string) => {
        requireProcess();
        savedHost(hostId);
        const sessionId = await terminalSession(hostId);
        const streamId = await core.invoke<string>("ssh_exec_stream", { sessionId, command });
        return openStreamHandle(streamId, EXEC_STREAM, core, owner);
      },
    },
    sessions: {
      openLocalTab: () => openLocalTab().paneId,
      openHostTab: (hostId: string) => {
        const found = useHostStore.getState().hosts.find((h) => h.id === hostId);
        return found ? openHostTab(found).paneId : null;
      },
      focus: (paneId: string) => {
        const ws = useWorkspaceStore.getState();
        const tab = ws.tabs.find((t) => panesOf(t.root).includes(paneId));
        if (tab) ws.setActivePane(tab.id, paneId);
        useViewStore.getState().show("terminals");
      },
    },
    process: {
      spawn: async (command: string, args: string[] = [], options: { cwd?: string; env?: Record<string, string> } = {}) => {
        requireProcess();
        const procId = await core.invoke<string>("process_spawn", { pluginId: id, command, args, cwd: options.cwd ?? null, env: options.env ?? null });
        return openStreamHandle(procId, PROCESS_STREAM, core, owner);
      },
    },
    dialog: {
      pickSavePath: async (options: { defaultName?: string; extensions?: string[] } = {}) => {
        const path = await core.invoke<string | null>("pick_local_save_path", { defaultName: options.defaultName ?? null, extensions: options.extensions ?? null });
        if (path) writablePaths.add(path);
        return path;
      },
      pickFile: (options: { extensions?: string[] } = {}) => core.invoke("pick_local_file", { extensions: options.extensions ?? null }),
      pickDirectory: () => core.invoke("pick_local_dir"),
    },
    fs: {
      writeText: async (path: string, text: string) => {
        if (!writablePaths.has(path)) throw new Error("路径未授权：必须先经 ctx.dialog.pickSavePath 选择");
        return core.invoke("fs_write_text", { path, content: text });
      },
    },
    vault: {
      get: (key: string) => core.invoke("vault_get", { id: key }),
      set: (key: string, secret: string) => core.invoke("vault_set", { id: key, secret }),
      delete: (key: string) => core.invoke("vault_delete", { id: key }),
      list: async () => (requireProcess(), core.invoke("vault_list")),
      export: async () => (requireProcess(), core.invoke("vault_export")),
      import: async (entries: Record<string, string>) => (requireProcess(), core.invoke("vault_import", { entries })),
    },
    sidecar: {
      call: (method: string, params?: unknown, timeoutMs?: number) => sidecar.call(method, params, timeoutMs),
    },
    paths: {
      appDataDir: () => core.invoke<string>("app_data_dir"),
    },
    storage: {
      get: (key: string, fallback?: unknown) => {
        const entry = getSettings().pluginSettings[id] ?? {};
        return Object.prototype.hasOwnProperty.call(entry, key) ? entry[key] : fallback;
      },
      set: (key: string, value: unknown) => {
        const all = getSettings().pluginSettings;
        useSettingsStore.getState().set("pluginSettings", { ...all, [id]: { ...(all[id] ?? {}), [key]: value } });
      },
      onChanged: (callback: (entry: Record<string, unknown>) => void) => {
        const unsubscribe = useSettingsStore.subscribe((s, prev) => {
          const now = s.settings.pluginSettings?.[id];
          if (now !== prev.settings.pluginSettings?.[id]) guard("storage.onChanged", () => callback(now ?? {}));
        });
        hold(unsubscribe);
        return unsubscribe;
      },
    },
    events: {
      listen: async (name: string, callback: (payload: unknown) => void) => {
        if (!eventAllowed(name)) {
          console.error(`插件 ${id} 订阅了白名单外的事件，已拒绝: ${name}`);
          return () => {};
        }
        return listenHeld(name, callback);
      },
    },
    i18n: {
      addBundle: (language: string, _namespace: string, resources: Record<string, unknown>) => {
        i18n.addResourceBundle(language, `plugin-${id}`, resources, true, true);
      },
      getLanguage: () => i18n.language,
      onLanguageChanged: (callback: (language: string) => void) => {
        const handler = (language: string) => guard("i18n.onLanguageChanged", () => callback(language));
        i18n.on("languageChanged", handler);
        const off = () => i18n.off("languageChanged", handler);
        hold(off);
        return off;
      },
    },
    tunnels: tunnelService(serviceDeps),
    sftp: sftpService(serviceDeps),
    config: configService(serviceDeps),
  };
}

export type PluginContext = ReturnType<typeof buildPluginContext>;
