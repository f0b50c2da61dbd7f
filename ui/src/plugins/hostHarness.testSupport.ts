// A plugin host over a scripted core: bundles are plugin objects looked up by their source
// text (the plugin id), commands answer from a table and are recorded. Plugins run in the page,
// or with `realm` each in a realm of its own behind a copying port, as they do in the window.
import { coreOver } from "../bridge/core";
import { defaultSettings } from "../config/defaults";
import { useSettingsStore, type SettingsState } from "../stores/settingsStore";
import { useToastStore } from "../stores/toastStore";
import { useContributionStore } from "./contributions";
import { buildPluginContext, type PluginContext } from "./pluginContext";
import { PluginHost, type PluginObject } from "./pluginHost";
import { usePluginStateStore } from "./pluginState";
import { sanitizeHtml } from "../preview/sanitize";
import { pageMirror } from "./realm/mirrorSource";
import { loadRealmPlugin, type RealmDeps } from "./realm/realmPlugin";
import type { RealmPort } from "./realm/realmPeer";
import { portPair } from "./realm/realmPorts.testSupport";
import { startRealm } from "./realm/realmRuntime";

export interface Fixture {
  manifest: Record<string, unknown>;
  plugin?: Partial<PluginObject>;
  css?: string;
  // In a realm: the module never finishes loading.
  neverLoads?: boolean;
}

export interface HostOptions {
  enabled?: string[];
  trusted?: Record<string, string[]>;
  appVersion?: string;
  answers?: Record<string, (args: Record<string, unknown>) => unknown>;
  realm?: { limits?: RealmDeps["limits"] };
}

export function makeHost(fixtures: Fixture[], options: HostOptions = {}) {
  useContributionStore.setState({ views: [], commands: [], settingsSections: [], shortcuts: [], themes: [], trayItems: [] });
  usePluginStateStore.setState({ status: {}, skipped: {} });
  useToastStore.setState({ toasts: [] });
  useSettingsStore.setState({
    settings: { ...defaultSettings(), externalPlugins: options.enabled ?? fixtures.map((f) => String(f.manifest.id)), trustedCapabilities: options.trusted ?? Object.fromEntries(fixtures.map((f) => [String(f.manifest.id), []])) } as SettingsState,
  });
  const calls: Array<[string, Record<string, unknown>]> = [];
  const events = new Map<string, Set<(p: unknown) => void>>();
  const log: string[] = [];
  const contexts = new Map<string, PluginContext>();
  const byId = new Map(fixtures.map((f) => [String(f.manifest.id), f]));
  const invoke = async <T,>(name: string, args: Record<string, unknown> = {}): Promise<T> => {
    calls.push([name, args]);
    const answer = options.answers?.[name];
    if (answer) return answer(args) as T;
    if (name === "plugin_list") return fixtures.map((f) => ({ id: f.manifest.id, manifest: f.manifest, error: null })) as T;
    if (name === "plugin_read_bundle") return { source: String(args.id), css: byId.get(String(args.id))?.css ?? null } as T;
    return null as T;
  };
  const listen = async (name: string, cb: (p: unknown) => void) => {
    if (!events.has(name)) events.set(name, new Set());
    events.get(name)!.add(cb);
    return () => void events.get(name)?.delete(cb);
  };
  const loaded: string[] = [];
  const pluginOf = (source: string) => {
    const fixture = byId.get(source)!;
    return { manifest: fixture.manifest, activate: () => {}, ...fixture.plugin } as PluginObject;
  };
  // Each realm started and whether it was ended; what its plugin writes to its console is logged.
  const realms: Array<{ pluginId: string; port: RealmPort; terminated(): boolean }> = [];
  const realmDeps = (pluginId: string, source: string): RealmDeps => ({
    start: () => {
      const ports = portPair();
      startRealm(ports.realm, () => (byId.get(source)?.neverLoads ? new Promise(() => {}) : Promise.resolve({ default: pluginOf(source) })), {} as Console);
      realms.push({ pluginId, port: ports.realm, terminated: ports.terminated });
      return ports.page;
    },
    mirror: pageMirror,
    sanitize: sanitizeHtml,
    log: { error: (...a) => void log.push(a.map(String).join(" ")) },
    console: (id, level, text) => void log.push(`[${id} ${level}] ${text}`),
    limits: options.realm?.limits ?? { loadMs: 5_000, deactivateMs: 5_000 },
  });
  const host = new PluginHost({
    core: coreOver(invoke, listen),
    loadBundle: async (id, source) => {
      loaded.push(id);
      return options.realm ? loadRealmPlugin(id, source, realmDeps(id, source)) : pluginOf(source);
    },
    document,
    appVersion: async () => options.appVersion ?? "1.0.0",
    platformKey: async () => "linux-x86_64",
    log: { error: (...a) => void log.push(a.map(String).join(" ")), warn: (...a) => void log.push(a.map(String).join(" ")) },
    buildContext: (h, r) => {
      const ctx = buildPluginContext(h, r);
      contexts.set(r.id, ctx);
      return ctx;
    },
  });
  const emit = (name: string, payload: unknown) => events.get(name)?.forEach((cb) => cb(payload));
  return { host, calls, log, loaded, realms, contexts, emit, events, named: (name: string) => calls.filter(([n]) => n === name).map(([, a]) => a) };
}
