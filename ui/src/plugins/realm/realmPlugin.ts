// An external plugin as the page's host sees it when its code runs in a realm of its own: a
// worker with no window, so neither the page's bridge object nor WebKit's message handler is
// within its reach. The plugin object handed to the host forwards the lifecycle calls; the
// realm's requests are served against the context the host built, which makes every grant
// check there, and against nothing else.
import { HOST_API_VERSION } from "../manifest";
import type { PluginObject } from "../pluginHost";
import { crossingOf } from "./contextShape";
import type { MirrorSource } from "./mirrorSource";
import { RealmPeer, type RealmPort } from "./realmPeer";
import type { LoadedModule } from "./realmRuntime";
import { SurfaceHost } from "./surfaceHost";

export interface RealmWorker extends RealmPort {
  onerror: ((event: ErrorEvent) => void) | null;
  terminate(): void;
}

export interface RealmDeps {
  start(): RealmWorker;
  mirror: MirrorSource;
  sanitize(html: string): string;
  log: { error(...args: unknown[]): void };
  // A line the plugin's code wrote to its console.
  console(pluginId: string, level: string, text: string): void;
  limits: { loadMs: number; deactivateMs: number };
}

type AnyFunction = (...args: unknown[]) => unknown;

function withLimit<T>(work: Promise<T>, ms: number, message: string): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const expiry = new Promise<never>((_, reject) => (timer = setTimeout(() => reject(new Error(message)), ms)));
  return Promise.race([work, expiry]).finally(() => clearTimeout(timer));
}

// The context's own function at `path`, found through own properties only.
function contextCall(context: unknown, path: string): AnyFunction {
  let node = context;
  for (const key of path.split(".")) {
    if (!node || typeof node !== "object" || !Object.hasOwn(node, key)) throw new Error(`插件上下文没有 ${path}`);
    node = (node as Record<string, unknown>)[key];
  }
  if (typeof node !== "function") throw new Error(`插件上下文没有 ${path}`);
  return node as AnyFunction;
}

class PluginRealm {
  private worker: RealmWorker | null = null;
  private peer: RealmPeer | null = null;
  private context: unknown = null;
  private stopMirror: (() => void) | null = null;
  private lastMirror = "";
  private readonly surfaces: SurfaceHost;

  constructor(
    private readonly pluginId: string,
    private readonly source: string,
    private readonly deps: RealmDeps,
  ) {
    this.surfaces = new SurfaceHost(pluginId, deps.sanitize, (message, error) => deps.log.error(message, error));
  }

  // A fresh worker with the plugin's module loaded in it.
  async open(): Promise<LoadedModule> {
    this.close();
    const worker = this.deps.start();
    const peer = new RealmPeer(worker, {
      request: (kind, body) => this.serve(kind, body),
      note: (kind, body) => this.noted(kind, body),
    });
    worker.onerror = (event) => this.deps.log.error(`插件 ${this.pluginId} 的代码出错:`, event.message);
    this.worker = worker;
    this.peer = peer;
    try {
      return (await withLimit(peer.request("load", { source: this.source }), this.deps.limits.loadMs, `插件 ${this.pluginId} 的代码未能按时加载`)) as LoadedModule;
    } catch (error) {
      this.close();
      throw error;
    }
  }

  pluginObject(loaded: LoadedModule): Partial<PluginObject> {
    const plugin: Partial<PluginObject> = { terminate: () => this.close() };
    if (loaded.manifest) plugin.manifest = loaded.manifest as unknown as PluginObject["manifest"];
    if (loaded.activate) plugin.activate = (context) => this.activate(context);
    if (loaded.deactivate) plugin.deactivate = () => withLimit(this.requestOpen("deactivate"), this.deps.limits.deactivateMs, `插件 ${this.pluginId} 的 deactivate 未能按时结束`);
    if (loaded.onConfigReload) plugin.onConfigReload = () => this.requestOpen("reload");
    return plugin;
  }

  // A reactivation after a deactivation ended the worker starts a new one.
  private async activate(context: unknown): Promise<void> {
    if (!this.peer) await this.open();
    this.context = context;
    this.lastMirror = "";
    this.sendMirror();
    this.stopMirror = this.deps.mirror.follow(() => this.sendMirror());
    await this.requestOpen("activate", { pluginId: this.pluginId, apiVersion: HOST_API_VERSION });
  }

  private requestOpen(kind: string, body: unknown = null): Promise<unknown> {
    if (!this.peer) return Promise.reject(new Error(`插件 ${this.pluginId} 已停止`));
    return this.peer.request(kind, body);
  }

  private sendMirror(): void {
    if (!this.peer || !this.context) return;
    const mirror = this.deps.mirror.snapshot(this.context, this.pluginId);
    const text = JSON.stringify(mirror);
    if (text === this.lastMirror) return;
    this.lastMirror = text;
    this.peer.note("mirror", mirror);
  }

  // The realm asks for one call of the context; nothing outside the context is reachable.
  private serve(kind: string, body: unknown): unknown {
    const { path, args } = (body ?? {}) as { path?: unknown; args?: unknown };
    if (kind !== "invoke" || typeof path !== "string") throw new Error(`插件 ${this.pluginId} 的请求不受支持: ${kind}`);
    const crossing = crossingOf(path);
    if (!crossing || crossing === "mirror") throw new Error(`插件上下文没有 ${path}`);
    if (!this.context || !this.peer) throw new Error(`插件 ${this.pluginId} 未激活`);
    const call = contextCall(this.context, path);
    const values = (Array.isArray(args) ? args : []).map((a) => this.peer!.unmarshal(a));
    if (crossing === "view") values[0] = this.surfaces.mountedItem(values[0]);
    return call(...values);
  }

  private noted(kind: string, body: unknown): void {
    if (kind === "surface") return this.surfaces.apply(body);
    if (kind === "console") {
      const { level, text } = (body ?? {}) as { level?: unknown; text?: unknown };
      this.deps.console(this.pluginId, String(level), String(text));
    }
  }

  // Ends the worker and everything in flight with it.
  close(): void {
    this.stopMirror?.();
    this.stopMirror = null;
    this.surfaces.closeAll();
    this.peer?.close(`插件 ${this.pluginId} 已停止`);
    this.peer = null;
    this.worker?.terminate();
    this.worker = null;
    this.context = null;
  }
}

// Loads `source` into a new realm; the plugin object is incomplete when the module's default
// export is not a plugin (the host words that refusal).
export async function loadRealmPlugin(pluginId: string, source: string, deps: RealmDeps): Promise<Partial<PluginObject>> {
  const realm = new PluginRealm(pluginId, source, deps);
  return realm.pluginObject(await realm.open());
}
