// The plugin host and its market over the page's real facilities.
import type { Core } from "../bridge";
import { appVersion } from "../update/appVersion";
import { useCatalogSourceStore } from "./catalogSource";
import { PluginMarket } from "./market";
import { buildPluginContext } from "./pluginContext";
import { PluginHost } from "./pluginHost";
import { platformKeyFromAgent } from "./sidecar";
import { askTrust, askUnsigned } from "./trustDialog";

export interface PluginServices {
  host: PluginHost;
  market: PluginMarket;
}

export function createPluginHost(core: Core): PluginServices {
  let platformKey: Promise<string> | null = null;
  const host = new PluginHost({
    core,
    importModule: (url) => import(/* @vite-ignore */ url),
    blobUrl: {
      create: (source) => URL.createObjectURL(new Blob([source], { type: "text/javascript" })),
      revoke: (url) => URL.revokeObjectURL(url),
    },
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
  return { host, market };
}
