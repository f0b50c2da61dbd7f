import {
  builtinLocalProfile,
  DEFAULT_ENVIRONMENT_NAMES,
  DEFAULT_FONT_FAMILY,
  DEFAULT_RECORDING_TEMPLATE,
  LEGACY_RECORDING_TEMPLATE,
  type HostProfile,
  type LocalProfile,
  type ProxyProfile,
  type SavedLayout,
  type Settings,
  type WorkspaceSnapshot,
} from "./defaults";
import { checkCustomSchemes, checkTerminalTheme, checkTheme, DEFAULT_TERMINAL_THEME } from "./themeSettings";
import { splitFontFamilies, unquote } from "./fontList";
import { migratedId, secretId } from "./ids";
import { normalizeSidebar } from "./sidebar";

type Obj = Record<string, unknown>;
const isObject = (v: unknown): v is Obj => !!v && typeof v === "object" && !Array.isArray(v);

// A legacy password found in the document: it goes to the vault under `id`, never back to
// the file.
export interface PendingSecret {
  id: string;
  secret: string;
}

export interface AppliedDocument {
  settings: Partial<Settings> & Obj;
  settingsApplied: boolean;
  hosts: HostProfile[];
  localProfiles: LocalProfile[];
  layouts: SavedLayout[];
  snapshot: WorkspaceSnapshot | null;
  secrets: PendingSecret[];
}

const SARASA = "sarasa term sc";

function convertLegacyProxy(s: Obj, secrets: PendingSecret[], now: number): void {
  const mode = s.globalProxyMode === "system" ? "system" : s.globalProxyMode === "manual" ? "profile" : "off";
  const profiles: ProxyProfile[] = [];
  const manual = s.manualProxy;
  if (
    isObject(manual) &&
    typeof manual.host === "string" &&
    manual.host.trim() &&
    typeof manual.port === "number" &&
    Number.isFinite(manual.port) &&
    (manual.kind === "http" || manual.kind === "socks5")
  ) {
    const host = manual.host.trim();
    const profile: ProxyProfile = {
      id: typeof manual.id === "string" && manual.id ? manual.id : `mig-${now}`,
      name:
        typeof manual.name === "string" && manual.name
          ? manual.name
          : `${manual.kind.toUpperCase()} ${host}:${manual.port}`,
      kind: manual.kind,
      host,
      port: manual.port,
    };
    if (typeof manual.username === "string" && manual.username) profile.username = manual.username;
    if (typeof manual.password === "string" && manual.password) {
      profile.passwordId = secretId("password");
      secrets.push({ id: profile.passwordId, secret: manual.password });
    }
    profiles.push(profile);
  }
  s.globalProxyMode = mode;
  s.proxyProfiles = profiles;
  s.globalProxyProfileId = mode === "profile" && profiles.length ? profiles[0].id : null;
  s.hostProxyRules = {};
  if (typeof s.lastSystemProxyFingerprint !== "string") s.lastSystemProxyFingerprint = "off";
  delete s.manualProxy;
}

// Profiles of any version may carry a clear-text password: it moves to the vault.
function moveProfilePasswords(s: Obj, secrets: PendingSecret[]): void {
  if (!Array.isArray(s.proxyProfiles)) return;
  s.proxyProfiles = s.proxyProfiles.map((p) => {
    if (!isObject(p) || !("password" in p)) return p;
    const { password, ...rest } = p;
    if (typeof password === "string" && password) {
      const id = secretId("password");
      secrets.push({ id, secret: password });
      return { ...rest, passwordId: id };
    }
    return rest;
  });
}

function withCastExtension(template: string): string {
  const slash = Math.max(template.lastIndexOf("/"), template.lastIndexOf("\\"));
  const name = template.slice(slash + 1);
  const dot = name.lastIndexOf(".");
  if (dot <= 0) return template + ".cast";
  const ext = name.slice(dot).toLowerCase();
  if (ext === ".cast" || ext === ".log" || ext === ".txt") return template.slice(0, slash + 1 + dot) + ".cast";
  return template;
}

function normalizeRecording(value: unknown, old11: boolean): Settings["recording"] {
  const r = isObject(value) ? value : {};
  const storedTemplate = typeof r.pathTemplate === "string" ? r.pathTemplate.trim() : "";
  let pathTemplate = storedTemplate || DEFAULT_RECORDING_TEMPLATE;
  let format: Settings["recording"]["format"] =
    r.format === "plain" || r.format === "timestamped" || r.format === "cast" ? r.format : "cast";
  if (
    old11 &&
    ((r.format === "plain" && storedTemplate === LEGACY_RECORDING_TEMPLATE) ||
      (r.format === undefined && (storedTemplate === "" || storedTemplate === LEGACY_RECORDING_TEMPLATE)))
  ) {
    format = "cast";
    pathTemplate = withCastExtension(storedTemplate || LEGACY_RECORDING_TEMPLATE);
  }
  return { defaultEnabled: typeof r.defaultEnabled === "boolean" ? r.defaultEnabled : false, pathTemplate, format };
}

function normalizeFontFamily(s: Obj): void {
  if (typeof s.fontFamily !== "string") return;
  const names = splitFontFamilies(s.fontFamily);
  const kept = names.filter((n) => unquote(n).toLowerCase() !== SARASA);
  if (kept.length === names.length) return;
  s.fontFamily = kept.length ? kept.join(", ") : DEFAULT_FONT_FAMILY;
  if (typeof s.cjkFontFamily !== "string" || s.cjkFontFamily.trim() === "") s.cjkFontFamily = "Sarasa Term SC";
}

const LEGACY_TOOLS: Record<string, string> = { batch: "ombrel-batch.batch", tunnels: "ombrel-tunnels.tunnels" };

function migrateSidebar(value: unknown): Settings["sidebar"] {
  const sb = isObject(value) ? value : {};
  const rename = (id: unknown) => (typeof id === "string" && LEGACY_TOOLS[id] ? LEGACY_TOOLS[id] : id);
  const order = Array.isArray(sb.order) ? sb.order.map(rename) : [];
  const pinned: Obj = {};
  // `visible` is not kept, so only the pins need their new names.
  if (isObject(sb.pinned)) for (const [k, v] of Object.entries(sb.pinned)) pinned[String(rename(k))] = v;
  return normalizeSidebar({ order, pinned });
}

function mergePluginEntry(s: Obj, pluginId: string, key: string, value: unknown): void {
  const all = s.pluginSettings as Obj;
  const entry = isObject(all[pluginId]) ? (all[pluginId] as Obj) : {};
  all[pluginId] = { ...entry, [key]: value };
}

function normalizeSettings(input: Obj, version: number, secrets: PendingSecret[], now: number): Obj {
  const s: Obj = { ...input };
  const old11 = version < 11;
  const old10 = version < 10;
  if (!("globalProxyProfileId" in s)) convertLegacyProxy(s, secrets, now);
  moveProfilePasswords(s, secrets);

  s.recording = normalizeRecording(s.recording, old11);
  normalizeFontFamily(s);

  const boolDefaults: Array<[string, boolean]> = [
    ["copyOnSelect", false],
    ["freeTypeMode", false],
    ["restoreTerminalHistoryOnStartup", false],
    ["restoreTerminalHistoryOnReconnect", false],
    ["restoreEnvironment", false],
    ["confirmBeforePaste", true],
  ];
  for (const [key, fallback] of boolDefaults) if (typeof s[key] !== "boolean") s[key] = fallback;
  if (s.freeTypeMode) s.copyOnSelect = false;

  if (s.workspaceEnvironmentMode !== "whitelist" && s.workspaceEnvironmentMode !== "blacklist") {
    s.workspaceEnvironmentMode = "whitelist";
  }
  if (typeof s.workspaceEnvironmentNames !== "string") s.workspaceEnvironmentNames = DEFAULT_ENVIRONMENT_NAMES;

  if (typeof s.restoreWorkspaceOnStartup !== "boolean") s.restoreWorkspaceOnStartup = old10;
  if (old10 && s.restoreWorkspaceOnStartup === false) s.restoreWorkspaceOnStartup = true;

  if (s.backgroundMode !== "none" && s.backgroundMode !== "image" && s.backgroundMode !== "live") {
    s.backgroundMode = s.backgroundImage ? "image" : "none";
  }

  s.sidebar = migrateSidebar(s.sidebar);

  s.customTerminalThemes = checkCustomSchemes(s.customTerminalThemes);
  s.theme = checkTheme(s.theme, "dark");
  s.terminalTheme = checkTerminalTheme(s.terminalTheme, DEFAULT_TERMINAL_THEME, s.customTerminalThemes as Settings["customTerminalThemes"]);

  if (!Array.isArray(s.disabledPlugins)) s.disabledPlugins = [];
  if (!Array.isArray(s.externalPlugins)) s.externalPlugins = [];

  const capabilities: Record<string, string[]> = {};
  if (isObject(s.trustedCapabilities)) {
    for (const [id, list] of Object.entries(s.trustedCapabilities)) {
      capabilities[id] = Array.isArray(list) ? list.filter((x): x is string => typeof x === "string") : [];
    }
  }
  const sidecars = Array.isArray(s.trustedSidecars) ? s.trustedSidecars : [];
  if (Array.isArray(s.trustedPlugins)) {
    for (const id of s.trustedPlugins) {
      if (typeof id !== "string" || !id || id in capabilities) continue;
      capabilities[id] = sidecars.includes(id) ? ["sidecar"] : [];
    }
  }
  s.trustedCapabilities = capabilities;
  delete s.trustedPlugins;
  delete s.trustedSidecars;
  delete s.disabledOfficialPlugins;
  delete s.syncEnabled;

  if (!isObject(s.pluginSettings) || Object.getPrototypeOf(s.pluginSettings) !== Object.prototype) s.pluginSettings = {};
  else s.pluginSettings = { ...s.pluginSettings };

  if (isObject(s.docker) && Object.keys(s.docker).length > 0) mergePluginEntry(s, "ombrel-docker", "docker", s.docker);
  delete s.docker;
  if (Array.isArray(s.snippets) && s.snippets.length > 0) mergePluginEntry(s, "ombrel-snippets", "snippets", s.snippets);
  delete s.snippets;
  return s;
}

function legacyTunnels(doc: Obj, rawHosts: unknown[]): Obj[] {
  if (Array.isArray(doc.tunnels)) return doc.tunnels.filter(isObject);
  const rules: Obj[] = [];
  for (const host of rawHosts) {
    if (!isObject(host) || !Array.isArray(host.portForwards)) continue;
    const label = (typeof host.name === "string" && host.name) || (typeof host.host === "string" ? host.host : "");
    for (const f of host.portForwards) {
      if (!isObject(f) || Object.keys(f).length === 0) continue;
      rules.push({
        id: typeof f.id === "string" && f.id ? f.id : migratedId(),
        name: `${label}:${f.bindPort}`,
        hostId: host.id,
        kind: f.kind,
        bindHost: f.bindHost,
        bindPort: f.bindPort,
        targetHost: f.targetHost,
        targetPort: f.targetPort,
      });
    }
  }
  return rules;
}

function isValidLayout(v: unknown): v is SavedLayout {
  return isObject(v) && typeof v.id === "string" && typeof v.name === "string" && isObject(v.root) && Array.isArray(v.hostIds);
}

function migrateSnapshot(v: unknown): WorkspaceSnapshot | null {
  if (!isObject(v)) return null;
  const snap: Obj = { ...v };
  if (!Array.isArray(snap.spaces) && "workspaces" in snap) snap.spaces = snap.workspaces;
  delete snap.workspaces;
  if (typeof snap.activeSpaceIndex !== "number" && "activeWorkspaceIndex" in snap) {
    snap.activeSpaceIndex = snap.activeWorkspaceIndex;
  }
  delete snap.activeWorkspaceIndex;
  if (Array.isArray(snap.tabs)) {
    snap.tabs = snap.tabs.map((tab) => {
      if (!isObject(tab)) return tab;
      const t: Obj = { ...tab };
      if (typeof t.spaceIndex !== "number" && "workspaceIndex" in t) t.spaceIndex = t.workspaceIndex;
      delete t.workspaceIndex;
      return t;
    });
  }
  return snap as WorkspaceSnapshot;
}

// Brings a stored document of any version to the current shape.
export function applyDocument(doc: unknown, now: number = Date.now()): AppliedDocument {
  const d = isObject(doc) ? doc : {};
  const version = typeof d.version === "number" ? d.version : 0;
  const secrets: PendingSecret[] = [];
  const hostsPart = isObject(d.hosts) ? d.hosts : {};
  const rawHosts = Array.isArray(hostsPart.hosts) ? hostsPart.hosts : [];

  let settings: Obj = {};
  const settingsApplied = isObject(d.settings);
  if (settingsApplied) settings = normalizeSettings(d.settings as Obj, version, secrets, now);

  const tunnels = legacyTunnels(d, rawHosts);
  if (tunnels.length > 0 && settingsApplied) mergePluginEntry(settings, "ombrel-tunnels", "tunnels", tunnels);

  const hosts = rawHosts.filter(isObject).map((h) => {
    const { portForwards: _dropped, ...rest } = h;
    return rest as HostProfile;
  });
  let localProfiles = (Array.isArray(hostsPart.localProfiles) ? hostsPart.localProfiles : []).filter(
    (p): p is LocalProfile => isObject(p) && typeof p.id === "string",
  );
  if (localProfiles.length === 0) {
    const legacy = isObject(hostsPart.localProfile) ? hostsPart.localProfile : {};
    localProfiles = [{ ...builtinLocalProfile(), ...legacy } as LocalProfile];
  }

  const layoutsPart = isObject(d.layouts) ? d.layouts : {};
  const layouts = (Array.isArray(layoutsPart.layouts) ? layoutsPart.layouts : []).filter(isValidLayout);
  const snapshot = migrateSnapshot(layoutsPart.snapshot);

  return { settings: settings as AppliedDocument["settings"], settingsApplied, hosts, localProfiles, layouts, snapshot, secrets };
}

