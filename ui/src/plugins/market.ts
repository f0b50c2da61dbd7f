// Installing and updating plugins from the catalog, a typed address or a folder. Downloaded
// code never runs unchecked: a package whose signature the core did not verify is installed
// only after the unsigned question, even for a plugin trusted before.
import { t } from "../i18n";
import { compareVersions } from "../lib/releaseNotes";
import { getSettings, useSettingsStore } from "../stores/settingsStore";
import { toast } from "../stores/toastStore";
import { fetchCatalog, isHttpUrl, type CatalogEntry, type Fetch } from "./catalog";
import { readManifest, trustedFor, type ListedPlugin, type PluginManifest } from "./manifest";
import type { PluginHost } from "./pluginHost";

export interface MarketDeps {
  host: PluginHost;
  fetch: Fetch;
  catalogAddress(): string;
  askTrust(m: PluginManifest): Promise<string[] | null>;
  askUnsigned(name: string, url: string): Promise<boolean>;
}

export interface EntryState {
  installed: boolean;
  outdated: boolean;
  tooNew: boolean;
}

export function entryState(entry: CatalogEntry, installed: ReadonlyMap<string, PluginManifest>, appVersion: string | null): EntryState {
  const current = installed.get(entry.id);
  return {
    installed: current !== undefined,
    outdated: current !== undefined && compareVersions(entry.version, String(current.version ?? "0")) > 0,
    tooNew: typeof entry.minAppVersion === "string" && appVersion !== null && compareVersions(appVersion, entry.minAppVersion) < 0,
  };
}

async function download(fetchFn: Fetch, url: string, what: "包" | "签名"): Promise<Response> {
  let response: Response;
  try {
    response = await fetchFn(url, { cache: "no-store" });
  } catch (error) {
    throw new Error(`下载插件${what}失败（${url}）：${error instanceof Error ? error.message : String(error)}`);
  }
  if (!response.ok) throw new Error(`下载插件${what}失败：HTTP ${response.status}（${url}）`);
  return response;
}

// The core verifies the Base64 of a minisign signature file. A catalog may serve the file
// itself or, as release tooling often does, its Base64 already.
export function signatureForCore(text: string): string {
  if (!text.trimStart().startsWith("untrusted comment:")) return text.trim();
  let binary = "";
  for (const byte of new TextEncoder().encode(text)) binary += String.fromCharCode(byte);
  return btoa(binary);
}

export interface Installed {
  id: string;
  signed: boolean;
}

export class PluginMarket {
  constructor(private readonly deps: MarketDeps) {}

  // A build names its catalog; one that names none offers installation from an address only.
  hasCatalog(): boolean {
    return this.deps.catalogAddress() !== "";
  }

  catalog(): Promise<CatalogEntry[]> {
    return fetchCatalog(this.deps.fetch, this.deps.catalogAddress());
  }

  async installedManifests(): Promise<Map<string, PluginManifest>> {
    const listed = await this.deps.host.core.invoke<ListedPlugin[]>("plugin_list");
    const out = new Map<string, PluginManifest>();
    for (const entry of Array.isArray(listed) ? listed : []) {
      const m = readManifest(entry.manifest);
      if (m) out.set(entry.id, m);
    }
    return out;
  }

  // Downloads and installs one package; null when the user declined an unsigned one.
  private async fetchAndInstall(name: string, url: string, sigUrl: string | undefined): Promise<Installed | null> {
    if (!sigUrl && !(await this.deps.askUnsigned(name, url))) return null;
    const data = Array.from(new Uint8Array(await (await download(this.deps.fetch, url, "包")).arrayBuffer()));
    const sig = sigUrl ? signatureForCore(await (await download(this.deps.fetch, sigUrl, "签名")).text()) : null;
    const reply = await this.deps.host.core.invoke<Installed>("plugin_install_from_bytes", { data, sig });
    return { id: String(reply.id), signed: reply.signed === true };
  }

  private async manifestOf(id: string): Promise<PluginManifest | undefined> {
    return (await this.installedManifests()).get(id);
  }

  // Asks for trust when the manifest needs more than the stored grant; false when declined.
  private async ensureTrusted(m: PluginManifest): Promise<boolean> {
    if (trustedFor(m, getSettings().trustedCapabilities)) return true;
    const grant = await this.deps.askTrust(m);
    if (!grant) return false;
    useSettingsStore.getState().set("trustedCapabilities", { ...getSettings().trustedCapabilities, [m.id]: grant });
    return true;
  }

  // Trust is asked at once and the plugin enabled, unless the user declines.
  private async afterInstall(installed: Installed): Promise<void> {
    const text = t("plugins.page.installed", { id: installed.id });
    if (installed.signed) toast.success(text, t("plugins.page.verified"));
    else toast.success(text);
    const m = await this.manifestOf(installed.id);
    if (m && (await this.ensureTrusted(m))) await this.deps.host.enable(m.id);
  }

  async installEntry(entry: CatalogEntry): Promise<Installed | null> {
    const installed = await this.fetchAndInstall(entry.name, entry.downloadUrl, entry.sigUrl);
    if (installed) await this.afterInstall(installed);
    return installed;
  }

  // A typed address has no signature to go with it.
  async installAddress(url: string): Promise<Installed | null> {
    const address = url.trim();
    if (!isHttpUrl(address)) throw new Error("插件下载地址必须是 http(s) 绝对 URL");
    const installed = await this.fetchAndInstall(address, address, undefined);
    if (installed) await this.afterInstall(installed);
    return installed;
  }

  async installFolder(src: string): Promise<string> {
    const id = await this.deps.host.core.invoke<string>("plugin_install_from_path", { src });
    toast.success(t("plugins.page.installed", { id }));
    const m = await this.manifestOf(id);
    if (m && (await this.ensureTrusted(m))) await this.deps.host.enable(id);
    return id;
  }

  async update(entry: CatalogEntry): Promise<Installed | null> {
    const { host } = this.deps;
    const wasEnabled = getSettings().externalPlugins.includes(entry.id);
    if (host.isActive(entry.id)) await host.deactivate(entry.id);
    const installed = await this.fetchAndInstall(entry.name, entry.downloadUrl, entry.sigUrl);
    if (!installed) {
      if (wasEnabled) await host.enable(entry.id);
      return null;
    }
    const text = t("plugins.page.updated", { id: installed.id, version: entry.version });
    if (installed.signed) toast.success(text, t("plugins.page.verified"));
    else toast.success(text);
    const m = await this.manifestOf(installed.id);
    if (!m || !(await this.ensureTrusted(m))) {
      if (wasEnabled) useSettingsStore.getState().set("externalPlugins", getSettings().externalPlugins.filter((p) => p !== installed.id));
      return installed;
    }
    if (wasEnabled && (await host.enable(installed.id))) await host.reloadDependents(installed.id);
    return installed;
  }

  async checkUpdates(): Promise<Array<{ id: string; current: string; latest: string }>> {
    const [entries, installed] = await Promise.all([this.catalog(), this.installedManifests()]);
    return entries.flatMap((e) => {
      const current = installed.get(e.id);
      if (!current) return [];
      const version = String(current.version ?? "0");
      return compareVersions(e.version, version) > 0 ? [{ id: e.id, current: version, latest: e.version }] : [];
    });
  }
}
