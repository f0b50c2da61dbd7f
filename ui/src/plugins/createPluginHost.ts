// The plugin host and its market over the page's real facilities.
import type { Core } from "../bridge";
import { sanitizeHtml } from "../preview/sanitize";
import { appVersion } from "../update/appVersion";
import { useCatalogSourceStore } from "./catalogSource";
import { PluginMarket } from "./market";
import { buildPluginContext } from "./pluginContext";
import { PluginHost } from "./pluginHost";
import { PluginConsole } from "./pluginConsole";
import { pageMirror } from "./realm/mirrorSource";
import { loadRealmPlugin, type RealmDeps } from "./realm/realmPlugin";
import RealmWorker from "./realm/realm.worker.ts?worker&inline";
import { platformKeyFromAgent } from "./sidecar";
import { askTrust, askUnsigned } from "./trustDialog";

export interface PluginServices {
  host: PluginHost;
  market: PluginMarket;
  console: PluginConsole;
}

// Each realm is a worker started from a blob URL, so that it runs under the page's own
// content-security policy (a worker started from its own address would run under none).
// A realm may take this long to evaluate a module or to finish its deactivate before it is
// ended: a module that never finishes loading, or a deactivate that never returns, must not
// hold the host up.
const REALM_LIMITS = { loadMs: 15_000, deactivateMs: 5_000 };

export function createPluginHost(core: Core): PluginServices {
  let platformKey: Promise<string> | null = null;
  const pluginConsole = new PluginConsole();
  const realmDeps: RealmDeps = {
    start: () => new RealmWorker({ name: "plugin" }),
    mirror: pageMirror,
    sanitize: sanitizeHtml,
    log: console,
    console: (id, level, text) => pluginConsole.record(id, level, text),
    limits: REALM_LIMITS,
  };
  const host = new PluginHost({
    core,
    loadBundle: (id, source) => loadRealmPlugin(id, source, realmDeps),
    document,
    appVersion: () => appVersion(core),
    platformKey: () =>
      (platformKey ??= core.invoke<string>("sidecar_platform_key").then(
        (key) => (typeof key === "string" && key ? key : platformKeyFromAgent(navigator.userAgent)),
        () => platformKeyFromAgent(navigator.userAgent),
      )),
    log: console,
    buildContext: buildPluginContext,
  });
  const market = new PluginMarket({
    host,
    fetch: (url, init) => fetch(url, init),
    catalogAddress: () => useCatalogSourceStore.getState().address,
    askTrust,
    askUnsigned,
  });
  return { host, market, console: pluginConsole };
}
