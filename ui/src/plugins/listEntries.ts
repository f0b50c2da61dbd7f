// The plugins page's rows: what the core lists, joined with the host's state and the user's
// settings.
import { apiVersionOf, appTooOld, HOST_API_VERSION, INVALID_MANIFEST, readManifest, type ListedPlugin, type PluginManifest } from "./manifest";
import type { PluginStatus } from "./pluginState";

export interface PluginListEntry {
  id: string;
  manifest: PluginManifest | null;
  error: string | null;
  trusted: boolean;
  enabled: boolean;
  loaded: boolean;
  versionOk: boolean;
  apiVersion: number;
  capabilities: string[];
  missingOptionalDeps: string[];
  status: PluginStatus;
}

export interface ListInputs {
  status: Record<string, { status: PluginStatus; error?: string }>;
  skipped: Record<string, string>;
  externalPlugins: string[];
  trustedCapabilities: Record<string, string[]>;
  appVersion: string | null;
}

export function pluginListEntries(listed: readonly ListedPlugin[], inputs: ListInputs): PluginListEntry[] {
  const ids = new Set(listed.map((e) => e.id));
  return listed.map((entry) => {
    const manifest = entry.error ? null : readManifest(entry.manifest);
    const state = inputs.status[entry.id];
    const error = entry.error ?? (manifest ? null : INVALID_MANIFEST) ?? (state?.status === "error" ? (state.error ?? null) : null) ?? inputs.skipped[entry.id] ?? null;
    const api = manifest ? apiVersionOf(manifest) : 1;
    return {
      id: entry.id,
      manifest,
      error,
      trusted: Object.prototype.hasOwnProperty.call(inputs.trustedCapabilities, entry.id),
      enabled: inputs.externalPlugins.includes(entry.id),
      loaded: state?.status === "active",
      versionOk: manifest !== null && !appTooOld(manifest, inputs.appVersion) && api <= HOST_API_VERSION,
      apiVersion: api,
      capabilities: manifest?.capabilities ?? [],
      missingOptionalDeps: (manifest?.optionalDependencies ?? []).filter((d) => !ids.has(d)),
      status: state?.status ?? "disabled",
    };
  });
}
