// The interface's plugin host: which plugins are loaded and in which order, their activation
// and deactivation, the services they expose to each other. Contributions and the context a
// plugin gets are built in their own files; this class owns the lifecycle.
import type { Core } from "../bridge";
import { describeError } from "../i18n";
import { getSettings, useSettingsStore } from "../stores/settingsStore";
import { toast } from "../stores/toastStore";
import { useViewStore } from "../stores/viewStore";
import { addContribution, useContributionStore, type ContributionKind, type ContributionLists } from "./contributions";
import { planLoad } from "./loadOrder";
import { apiVersionOf, appTooOld, HOST_API_VERSION, INVALID_MANIFEST, readManifest, trustedFor, type ListedPlugin, type PluginManifest } from "./manifest";
import { usePluginStateStore, type PluginStatus } from "./pluginState";
import { Sidecar } from "./sidecar";
import { missingContractStyles, styleContractBreach } from "./styleContract";

export interface PluginObject {
  manifest: PluginManifest;
  activate(context: unknown): unknown;
  deactivate?(): unknown;
  onConfigReload?(context: unknown): unknown;
  // Ends whatever runs the plugin's code once the plugin lets go of everything it held.
  terminate?(): void;
}

type ServiceFn = (a?: unknown, b?: unknown) => unknown;

export interface RegisteredPlugin {
  id: string;
  plugin: PluginObject;
  builtin: boolean;
  status: PluginStatus;
  error?: string;
  disposers: Array<() => void>;
  services: Map<string, ServiceFn>;
  reload: ((context: unknown) => unknown) | null;
  sidecar: Sidecar | null;
  context: unknown;
}

// Views of the interface itself, which a deactivation never closes.
const BUILTIN_VIEWS = ["connections", "terminal", "terminals", "files", "recordings", "process-services", "settings", "session-config"];

export interface PluginHostDeps {
  core: Core;
  // Loads a bundle's module where its code is to run; the result is whatever the module's
  // default export turned out to be.
  loadBundle(id: string, source: string): Promise<Partial<PluginObject> | undefined>;
  document: Document;
  appVersion(): Promise<string | null>;
  platformKey(): Promise<string>;
  log: { error(...args: unknown[]): void; warn(...args: unknown[]): void };
  // Builds the context object handed to `activate` and `onConfigReload`.
  buildContext(host: PluginHost, plugin: RegisteredPlugin): unknown;
}

// A core reply error (an object with a code) reads as its sentence, never as JSON.
export const messageOf = (error: unknown) => {
  if (error instanceof Error) return error.message;
  if (typeof error === "string" || (error !== null && typeof error === "object" && "code" in error)) return describeError(error);
  return JSON.stringify(error);
};

export class PluginHost {
  private readonly registry = new Map<string, RegisteredPlugin>();
  private started: Promise<void> | null = null;
  private styleContractChecked = false;

  constructor(readonly deps: PluginHostDeps) {}

  get core(): Core {
    return this.deps.core;
  }

  registered(id: string): RegisteredPlugin | undefined {
    return this.registry.get(id);
  }

  isActive(id: string): boolean {
    return this.registry.get(id)?.status === "active";
  }

  // The start-up load, once per page; everything that enables later waits for it.
  startup(): Promise<void> {
    return (this.started ??= this.loadAll());
  }

  private async loadAll(): Promise<void> {
    let listed: ListedPlugin[];
    try {
      listed = await this.core.invoke<ListedPlugin[]>("plugin_list");
    } catch (error) {
      this.deps.log.warn("枚举外部插件失败:", error);
      return;
    }
    const { externalPlugins, trustedCapabilities } = getSettings();
    const candidates: PluginManifest[] = [];
    for (const entry of Array.isArray(listed) ? listed : []) {
      if (entry.error) continue;
      const manifest = readManifest(entry.manifest);
      if (!manifest) {
        this.skip(entry.id, INVALID_MANIFEST);
        continue;
      }
      if (externalPlugins.includes(manifest.id) && trustedFor(manifest, trustedCapabilities)) candidates.push(manifest);
    }
    const plan = planLoad(candidates);
    for (const [id, reason] of plan.skipped) this.skip(id, reason);
    const byId = new Map(candidates.map((m) => [m.id, m]));
    const failed = new Set<string>();
    for (const id of plan.order) {
      const manifest = byId.get(id)!;
      const failedDeps = (manifest.dependencies ?? []).filter((d) => failed.has(d));
      if (failedDeps.length > 0) {
        this.skip(id, `前置依赖 ${failedDeps.join("、")} 加载失败`);
        failed.add(id);
        continue;
      }
      if (!(await this.load(manifest))) failed.add(id);
    }
  }

  private skip(id: string, reason: string): void {
    usePluginStateStore.getState().skip(id, reason);
    this.deps.log.warn(`外部插件 ${id} 跳过加载: ${reason}`);
  }

  // Loads one external plugin from its bundle and activates it; true when it is active.
  async load(manifest: PluginManifest): Promise<boolean> {
    const { id, name } = manifest;
    const appVersion = await this.deps.appVersion();
    if (appTooOld(manifest, appVersion)) {
      this.deps.log.warn(`外部插件 ${id} 需要应用版本 ≥ ${manifest.minAppVersion}（当前 ${appVersion}），跳过加载`);
      return false;
    }
    const api = apiVersionOf(manifest);
    if (api > HOST_API_VERSION) {
      this.deps.log.warn(`外部插件 ${id} 声明 apiVersion ${api}，跳过加载`);
      toast.error(`插件 ${name} 需要更新的 Ombrel 版本`, `插件声明 apiVersion ${api}，当前应用支持 ${HOST_API_VERSION}`);
      return false;
    }
    this.checkStyleContract();
    let style: HTMLStyleElement | null = null;
    try {
      const bundle = await this.core.invoke<{ source: string; css?: string | null }>("plugin_read_bundle", { id });
      if (typeof bundle?.css === "string" && bundle.css) {
        style = this.deps.document.createElement("style");
        style.dataset.pluginStyle = id;
        style.textContent = bundle.css;
        this.deps.document.head.appendChild(style);
      }
      const plugin = await this.importBundle(id, String(bundle?.source ?? ""));
      if (plugin.manifest.id !== id) {
        plugin.terminate?.();
        throw new Error(`bundle 内 manifest.id（${plugin.manifest.id}）与目录名 ${id} 不一致`);
      }
      try {
        this.register({ ...plugin, manifest }, false);
      } catch (error) {
        plugin.terminate?.();
        throw error;
      }
      if (!(await this.activate(id))) throw new Error(this.registry.get(id)?.error ?? "activate failed");
      usePluginStateStore.getState().skip(id, null);
      return true;
    } catch (error) {
      style?.remove();
      this.deps.log.error(`外部插件 ${id} 加载失败:`, error);
      toast.error(`插件 ${name} 加载失败`, messageOf(error));
      return false;
    }
  }

  // Once per page: a breach is reported and the plugins load all the same.
  private checkStyleContract(): void {
    if (this.styleContractChecked) return;
    this.styleContractChecked = true;
    const missing = missingContractStyles(this.deps.document);
    if (missing.length > 0) this.deps.log.error(styleContractBreach(missing));
  }

  private async importBundle(id: string, source: string): Promise<PluginObject> {
    const plugin = await this.deps.loadBundle(id, source);
    if (!plugin || typeof plugin.activate !== "function" || !plugin.manifest || typeof plugin.manifest !== "object") {
      plugin?.terminate?.();
      throw new Error("bundle 缺少 default export 的 OmbrelPlugin（manifest + activate）");
    }
    return plugin as PluginObject;
  }

  register(plugin: PluginObject, builtin: boolean): void {
    const id = plugin.manifest.id;
    const existing = this.registry.get(id);
    if (existing && (existing.builtin || builtin)) throw new Error(`插件 id 冲突，拒绝注册: ${id}`);
    if (existing) {
      if (existing.plugin !== plugin) existing.plugin.terminate?.();
      existing.plugin = plugin;
      return;
    }
    this.registry.set(id, { id, plugin, builtin, status: "disabled", disposers: [], services: new Map(), reload: null, sidecar: null, context: null });
    usePluginStateStore.getState().setStatus(id, "disabled");
  }

  private setStatus(r: RegisteredPlugin, status: PluginStatus, error?: string): void {
    r.status = status;
    r.error = error;
    usePluginStateStore.getState().setStatus(r.id, status, error);
  }

  async activate(id: string): Promise<boolean> {
    const r = this.registry.get(id);
    if (!r) return false;
    if (r.status === "active") return true;
    try {
      r.context = this.deps.buildContext(this, r);
      if (typeof r.plugin.onConfigReload === "function") r.reload = r.plugin.onConfigReload.bind(r.plugin);
      await r.plugin.activate(r.context);
      this.setStatus(r, "active");
      return true;
    } catch (error) {
      this.deps.log.error(`插件 ${id} 激活失败:`, error);
      this.release(r);
      this.setStatus(r, "error", messageOf(error));
      return false;
    }
  }

  // Everything the plugin holds goes: contributions, listeners, services, its sidecar.
  private release(r: RegisteredPlugin): void {
    for (const dispose of r.disposers.splice(0).reverse()) {
      try {
        dispose();
      } catch (error) {
        this.deps.log.error(`插件 ${r.id} 释放资源失败:`, error);
      }
    }
    r.services.clear();
    r.reload = null;
    const sidecar = r.sidecar;
    r.sidecar = null;
    if (sidecar) void sidecar.stop();
    r.plugin.terminate?.();
  }

  // Dependents first, transitively, then the plugin itself.
  async deactivate(id: string): Promise<void> {
    const r = this.registry.get(id);
    if (!r) return;
    for (const other of [...this.registry.values()]) {
      if (other.status === "active" && (other.plugin.manifest.dependencies ?? []).includes(id)) await this.deactivate(other.id);
    }
    if (r.status === "disabled") return;
    const themeIds = useContributionStore.getState().themes.filter((t) => t.pluginId === id).map((t) => t.id);
    if (r.status === "active" && typeof r.plugin.deactivate === "function") {
      try {
        await r.plugin.deactivate();
      } catch (error) {
        this.deps.log.error(`插件 ${id} 去激活回调异常:`, error);
      }
    }
    this.release(r);
    await this.core.invoke("process_kill_by_plugin", { pluginId: id }).catch((error) => this.deps.log.warn(`插件 ${id} 的进程清理失败:`, error));
    this.setStatus(r, "disabled");
    if (themeIds.includes(getSettings().theme)) useSettingsStore.getState().set("theme", "dark");
    const view = useViewStore.getState().view;
    if (!BUILTIN_VIEWS.includes(view) && !useContributionStore.getState().views.some((v) => v.id === view)) useViewStore.getState().show("terminals");
  }

  // A plugin's contribution, admitted by the registry rules; the disposer is kept with it.
  contribute<K extends ContributionKind>(pluginId: string, kind: K, item: ContributionLists[K][number]): () => void {
    const dispose = addContribution(kind, item, {
      isRegistered: (p) => this.registry.has(p),
      isBuiltin: (p) => this.registry.get(p)?.builtin === true,
    });
    this.registry.get(pluginId)?.disposers.push(dispose);
    return dispose;
  }

  async invokeService(targetId: string, name: string, a?: unknown, b?: unknown): Promise<unknown> {
    if (!this.isActive(targetId)) await this.startup();
    const r = this.registry.get(targetId);
    if (!r) throw new Error(`插件 ${targetId} 不存在或未加载，无法调用其服务`);
    if (r.status !== "active") throw new Error(`插件 ${targetId} 未启用，无法调用其服务`);
    const service = r.services.get(name);
    if (!service) throw new Error(`插件 ${targetId} 未注册服务 "${name}"，无法调用`);
    try {
      return await service(a, b);
    } catch (error) {
      throw new Error(`调用插件 ${targetId} 的服务 ${name} 失败: ${messageOf(error)}`);
    }
  }

  // Configuration changed: every active plugin that asked for it hears so.
  configReloaded(): void {
    for (const r of this.registry.values()) {
      if (r.status !== "active" || !r.reload) continue;
      Promise.resolve()
        .then(() => r.reload?.(r.context))
        .catch((error) => this.deps.log.error(`通知插件 ${r.id} 重载配置失败:`, error));
    }
  }

  // Enabled plugins that depend on `id`, transitively, are deactivated and activated again.
  async reloadDependents(id: string): Promise<void> {
    const enabled = getSettings().externalPlugins;
    const dependents = [...this.registry.values()].filter((r) => enabled.includes(r.id) && (r.plugin.manifest.dependencies ?? []).includes(id));
    for (const r of dependents) {
      try {
        if (r.status === "active") await this.deactivate(r.id);
        if (!(await this.activate(r.id))) throw new Error(r.error);
        await this.reloadDependents(r.id);
      } catch (error) {
        this.deps.log.error(`依赖 ${id} 的插件 ${r.id} 重载失败:`, error);
      }
    }
  }

  // Enabling from the plugins page; the trust question has been asked before.
  async enable(id: string): Promise<boolean> {
    await this.startup();
    const listed = await this.core.invoke<ListedPlugin[]>("plugin_list");
    const manifest = readManifest((Array.isArray(listed) ? listed : []).find((e) => e.id === id)?.manifest);
    if (!manifest) return false;
    if (!this.dependenciesActive(manifest)) return false;
    if (!trustedFor(manifest, getSettings().trustedCapabilities)) return false;
    const ok = this.isActive(id) || (await this.load(manifest));
    this.setEnabled(id, ok);
    return ok;
  }

  // Reports the dependencies that are not active yet; true when there are none.
  dependenciesActive(manifest: PluginManifest): boolean {
    const missing = (manifest.dependencies ?? []).filter((d) => !this.isActive(d));
    if (missing.length === 0) return true;
    toast.error(`插件 ${manifest.name} 缺少前置依赖`, `请先启用并信任：${missing.join("、")}`);
    return false;
  }

  async disable(id: string): Promise<void> {
    await this.deactivate(id);
    this.setEnabled(id, false);
  }

  async uninstall(id: string): Promise<void> {
    await this.deactivate(id);
    this.setEnabled(id, false);
    this.registry.delete(id);
    usePluginStateStore.getState().forget(id);
    usePluginStateStore.getState().skip(id, null);
    const { [id]: _revoked, ...trusted } = getSettings().trustedCapabilities;
    useSettingsStore.getState().set("trustedCapabilities", trusted);
    await this.core.invoke("plugin_uninstall", { id });
  }

  private setEnabled(id: string, enabled: boolean): void {
    const list = getSettings().externalPlugins.filter((p) => p !== id);
    useSettingsStore.getState().set("externalPlugins", enabled ? [...list, id] : list);
  }
}
