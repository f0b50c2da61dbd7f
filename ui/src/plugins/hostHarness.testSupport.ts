// A plugin host over a scripted core: bundles are plugin objects looked up by their source
// text, commands answer from a table and are recorded.
import { coreOver } from "../bridge/core";
import { defaultSettings } from "../config/defaults";
import { useSettingsStore, type SettingsState } from "../stores/settingsStore";
import { useToastStore } from "../stores/toastStore";
import { useContributionStore } from "./contributions";
import { buildPluginContext, type PluginContext } from "./pluginContext";
import { PluginHost, type PluginObject } from "./pluginHost";
import { usePluginStateStore } from "./pluginState";

export interface Fixture {
  manifest: Record<string, unknown>;
  plugin?: Partial<PluginObject>;
  css?: string;
}

export function makeHost(fixtures: Fixture[], options: { enabled?: string[]; trusted?: Record<string, string[]>; appVersion?: string; answers?: Record<string, (args: Record<string, unknown>) => unknown> } = {}) {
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
  const urls = new Map<string, string>();
  const revoked: string[] = [];
  const host = new PluginHost({
    core: coreOver(invoke, listen),
    importModule: async (url) => {
      const fixture = byId.get(urls.get(url)!)!;
      return { default: { manifest: fixture.manifest, activate: () => {}, ...fixture.plugin } };
    },
    blobUrl: {
      create: (source) => {
        const url = `blob:${urls.size}`;
        urls.set(url, source);
        return url;
      },
      revoke: (url) => void revoked.push(url),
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
  return { host, calls, log, revoked, contexts, emit, events, named: (name: string) => calls.filter(([n]) => n === name).map(([, a]) => a) };
}
