// What the context's service modules share with the context that builds them.
import type { Core } from "../bridge/core";
import type { HostProfile } from "../config/defaults";
import type { PluginHost } from "./pluginHost";

export interface ServiceDeps {
  pluginId: string;
  core: Core;
  host: PluginHost;
  // Throws the L1 refusal unless the plugin holds the "process" grant.
  requireProcess(): void;
  // The saved host of that id, else throws "未知主机: <id>".
  savedHost(hostId: string): HostProfile;
  // Listens on behalf of the plugin: the callback is guarded and ends with the plugin.
  listenHeld(name: string, callback: (payload: unknown) => void): Promise<() => void>;
  // Runs a plugin callback so that its failure is logged, not thrown into the host.
  guard(what: string, run: () => void): void;
}
