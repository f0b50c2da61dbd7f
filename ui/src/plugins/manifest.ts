// What the interface reads from a plugin's plugin.json, and the trust rules that depend on it.
import { compareVersions } from "../lib/releaseNotes";

export const HOST_API_VERSION = 4;

export interface SidecarManifest {
  binaries?: Record<string, string>;
  args?: string[];
}

export interface PluginManifest {
  id: string;
  name: string;
  version?: string;
  apiVersion?: number;
  minAppVersion?: string;
  capabilities?: string[];
  dependencies?: string[];
  optionalDependencies?: string[];
  sidecar?: SidecarManifest;
  contributes?: Partial<Record<"views" | "commands" | "settingsSections" | "themes" | "trayItems", number>>;
}

// One entry of `plugin_list`.
export interface ListedPlugin {
  id: string;
  manifest?: unknown;
  error?: string | null;
}

export const INVALID_MANIFEST = "plugin.json 缺少 id/name";

const texts = (value: unknown): string[] => (Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : []);

// The manifest with its lists cleaned, or null when it lacks a text id or name.
export function readManifest(value: unknown): PluginManifest | null {
  if (!value || typeof value !== "object") return null;
  const m = value as Record<string, unknown>;
  if (typeof m.id !== "string" || typeof m.name !== "string") return null;
  return {
    ...(m as object),
    id: m.id,
    name: m.name,
    capabilities: texts(m.capabilities),
    dependencies: texts(m.dependencies),
    optionalDependencies: texts(m.optionalDependencies),
  } as PluginManifest;
}

export const apiVersionOf = (m: PluginManifest) => (typeof m.apiVersion === "number" ? m.apiVersion : 1);

export const declaresNative = (m: PluginManifest) => (m.capabilities ?? []).some((c) => c === "process" || c === "sidecar");

// "sidecar" is the wider grant: it covers running arbitrary processes too.
export function grantSatisfies(grant: readonly string[] | undefined, capability: "process" | "sidecar"): boolean {
  if (!grant) return false;
  if (capability === "sidecar") return grant.includes("sidecar");
  return grant.includes("process") || grant.includes("sidecar");
}

export function trustedFor(m: PluginManifest, trusted: Record<string, string[]>): boolean {
  const grant = Object.prototype.hasOwnProperty.call(trusted, m.id) ? trusted[m.id] : undefined;
  if (!grant) return false;
  return !declaresNative(m) || grantSatisfies(grant, "process");
}

export const appTooOld = (m: PluginManifest, appVersion: string | null) =>
  typeof m.minAppVersion === "string" && appVersion !== null && compareVersions(appVersion, m.minAppVersion) < 0;
