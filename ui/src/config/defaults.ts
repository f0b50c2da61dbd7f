export const DEFAULT_FONT_FAMILY =
  '"SF Mono", "JetBrains Mono", Menlo, Consolas, "Courier New", "MesloLGS Nerd Font", "JetBrainsMono Nerd Font", "Hack Nerd Font", "Symbols Nerd Font", monospace';
export const DEFAULT_RECORDING_TEMPLATE = "~/.ombrel/logs/{date}/{host}-{time}-{id}.cast";
export const LEGACY_RECORDING_TEMPLATE = "~/.ombrel/logs/{date}/{host}-{time}-{id}.log";
export const DEFAULT_ENVIRONMENT_NAMES = "PATH LANG LC_ALL LC_CTYPE TZ EDITOR VISUAL";
export const BUILTIN_TOOL_IDS = ["connections", "files", "recordings", "process-services"] as const;

export type TerminalColors = Record<string, string>;

export interface ProxyProfile {
  id: string;
  name: string;
  kind: "http" | "socks5";
  host: string;
  port: number;
  username?: string;
  passwordId?: string;
}

export type HostProxyRule = { mode: "off" } | { mode: "profile"; profileId: string };

export interface Settings {
  theme: string;
  accentColor: string;
  backgroundImage: string | null;
  backgroundOpacity: number;
  backgroundBlur: number;
  backgroundMode: "none" | "image" | "live";
  liveBlurIntensity: number;
  transparentBackground: boolean;
  material: "none" | "frosted";
  language: string;
  fontFamily: string;
  cjkFontFamily: string;
  fontSize: number;
  uiFontSize: number;
  terminalTheme: string;
  customTerminalThemes: Array<{ id: string; name: string; dark: boolean; theme: TerminalColors }>;
  cursorStyle: "block" | "underline" | "bar";
  cursorBlink: boolean;
  smoothCursor: boolean;
  smoothCursorSpeed: "agile" | "balanced" | "graceful";
  scrollback: number;
  lineHeight: number;
  letterSpacing: number;
  fontWeight: string;
  fontWeightBold: string;
  drawBoldTextInBrightColors: boolean;
  customGlyphs: boolean;
  unicode11: boolean;
  ligatures: boolean;
  termType: string;
  allowTitleReport: boolean;
  altClickMovesCursor: boolean;
  macOptionIsMeta: boolean;
  freeTypeMode: boolean;
  linksRequireModifier: boolean;
  copyOnSelect: boolean;
  confirmBeforePaste: boolean;
  bell: { mode: "both" | "sound" | "visual" | "none"; notifyUnfocused: boolean };
  customShortcuts: Array<{ action: string; binding: string }>;
  fileBookmarks: Array<{ id: string; name: string; path: string }>;
  sshKeys: Array<{ id: string; path: string; addedAt: number }>;
  vaultEntries: Array<{ id: string; label: string; createdAt: number; updatedAt: number }>;
  conflictPolicy: "ask" | "overwrite" | "skip" | "rename";
  editorCommand: string | null;
  dockCollapsed: boolean;
  dockHeight?: number;
  dockWidth?: number;
  globalProxyMode: "off" | "system" | "profile";
  globalProxyProfileId: string | null;
  proxyProfiles: ProxyProfile[];
  hostProxyRules: Record<string, HostProxyRule>;
  lastSystemProxyFingerprint: string;
  recording: { defaultEnabled: boolean; pathTemplate: string; format: "plain" | "timestamped" | "cast" };
  restoreWorkspaceOnStartup: boolean;
  restoreTerminalHistoryOnStartup: boolean;
  restoreTerminalHistoryOnReconnect: boolean;
  restoreEnvironment: boolean;
  workspaceEnvironmentMode: "whitelist" | "blacklist";
  workspaceEnvironmentNames: string;
  idleNotification: {
    enabled: boolean;
    idleThresholdMs: number;
    minActiveMs: number;
    minChunkCount: number;
    systemNotification: boolean;
  };
  healthMonitor: {
    enabled: boolean;
    intervalMs: number;
    failureThreshold: number;
    notifyOnDown: boolean;
    notifyOnRecovery: boolean;
    cooldownMs: number;
  };
  processServicesPolling: { enabled: boolean; intervalMs: number };
  update: {
    autoCheck: boolean;
    backgroundCheck: boolean;
    backgroundCheckHours: number;
    includePrerelease: boolean;
    lastCheckAt: number | null;
    lastSeenVersion: string | null;
    changelogDismissed: string[];
  };
  sidebar: { order: string[]; pinned: Record<string, boolean> };
  sidebarWidth: number;
  sidebarExpanded: boolean;
  sidebarUseEmoji: boolean;
  ftSideWidth: number;
  ftSideCollapsed: boolean;
  disabledPlugins: string[];
  externalPlugins: string[];
  trustedCapabilities: Record<string, string[]>;
  pluginSettings: Record<string, Record<string, unknown>>;
}

// The written order of the settings keys is the order of this object.
export function defaultSettings(): Settings {
  return {
    theme: "dark",
    accentColor: "theme",
    backgroundImage: null,
    backgroundOpacity: 0.35,
    backgroundBlur: 0,
    backgroundMode: "none",
    liveBlurIntensity: 72,
    transparentBackground: false,
    material: "none",
    language: "zh-CN",
    fontFamily: DEFAULT_FONT_FAMILY,
    cjkFontFamily: "Sarasa Term SC",
    fontSize: 14,
    uiFontSize: 14,
    terminalTheme: "github-dark",
    customTerminalThemes: [],
    cursorStyle: "block",
    cursorBlink: true,
    smoothCursor: false,
    smoothCursorSpeed: "balanced",
    scrollback: 5000,
    lineHeight: 1,
    letterSpacing: 0,
    fontWeight: "normal",
    fontWeightBold: "bold",
    drawBoldTextInBrightColors: true,
    customGlyphs: true,
    unicode11: true,
    ligatures: false,
    termType: "xterm-256color",
    allowTitleReport: true,
    altClickMovesCursor: true,
    macOptionIsMeta: true,
    freeTypeMode: false,
    linksRequireModifier: true,
    copyOnSelect: false,
    confirmBeforePaste: true,
    bell: { mode: "both", notifyUnfocused: false },
    customShortcuts: [],
    fileBookmarks: [],
    sshKeys: [],
    vaultEntries: [],
    conflictPolicy: "ask",
    editorCommand: null,
    dockCollapsed: true,
    dockHeight: undefined,
    dockWidth: undefined,
    globalProxyMode: "off",
    globalProxyProfileId: null,
    proxyProfiles: [],
    hostProxyRules: {},
    lastSystemProxyFingerprint: "off",
    recording: { defaultEnabled: false, pathTemplate: DEFAULT_RECORDING_TEMPLATE, format: "cast" },
    restoreWorkspaceOnStartup: true,
    restoreTerminalHistoryOnStartup: false,
    restoreTerminalHistoryOnReconnect: false,
    restoreEnvironment: false,
    workspaceEnvironmentMode: "whitelist",
    workspaceEnvironmentNames: DEFAULT_ENVIRONMENT_NAMES,
    idleNotification: { enabled: true, idleThresholdMs: 3000, minActiveMs: 2000, minChunkCount: 5, systemNotification: true },
    healthMonitor: {
      enabled: false,
      intervalMs: 30000,
      failureThreshold: 3,
      notifyOnDown: true,
      notifyOnRecovery: true,
      cooldownMs: 300000,
    },
    processServicesPolling: { enabled: true, intervalMs: 5000 },
    update: {
      autoCheck: true,
      backgroundCheck: true,
      backgroundCheckHours: 6,
      includePrerelease: false,
      lastCheckAt: null,
      lastSeenVersion: null,
      changelogDismissed: [],
    },
    sidebar: { order: [...BUILTIN_TOOL_IDS], pinned: {} },
    sidebarWidth: 232,
    sidebarExpanded: true,
    sidebarUseEmoji: true,
    ftSideWidth: 176,
    ftSideCollapsed: false,
    disabledPlugins: [],
    externalPlugins: [],
    trustedCapabilities: {},
    pluginSettings: {},
  };
}

export const SETTINGS_KEYS = Object.keys(defaultSettings()) as Array<keyof Settings>;

export type HostAuth =
  | { type: "agent" }
  | { type: "password"; passwordId?: string }
  | { type: "key"; keyPath: string; passphraseId?: string };

export interface HostProfile {
  id: string;
  name: string;
  host: string;
  port: number;
  username: string;
  auth: HostAuth;
  group: string;
  tags: string[];
  favorite: boolean;
  encoding: string;
  emoji?: string;
  agentForwarding?: boolean;
  jumpChain?: string[];
  preConnectScript?: string;
  postConnectScript?: string;
  shellInitScript?: string;
  lastConnectedAt?: number;
  displayOrder?: number;
  sshPool?: { channelsPerConnection?: number; maxConnections?: number; idleTimeoutSeconds?: number };
  [key: string]: unknown;
}

export interface LocalProfile {
  id: string;
  name: string;
  shell: string;
  loginShell?: boolean;
  env: Array<{ key: string; value: string }>;
  startupScript: string;
  cwd: string;
  emoji?: string;
}

export function builtinLocalProfile(): LocalProfile {
  return { id: "local", name: "", shell: "/bin/zsh", loginShell: true, env: [], startupScript: "", cwd: "" };
}

export type LayoutSource =
  | { kind: "local"; localProfileId?: string }
  | { kind: "serial"; serial: Record<string, unknown> }
  | { kind: "ssh"; hostId: string };

export type LayoutNode =
  | { type: "leaf"; source: LayoutSource }
  | { type: "split"; direction: "row" | "column"; ratio: number; a: LayoutNode; b: LayoutNode };

export interface SavedLayout {
  id: string;
  name: string;
  createdAt: number;
  updatedAt: number;
  root: LayoutNode;
  hostIds: string[];
}

export type WorkspaceSnapshot = Record<string, unknown> & {
  tabs: unknown[];
  spaces: Array<{ name: string }>;
};

export interface ConfigDocument {
  version: 11;
  hosts: { hosts: HostProfile[]; localProfiles: LocalProfile[] };
  settings: Settings;
  layouts: { layouts: SavedLayout[]; snapshot: WorkspaceSnapshot | null };
}
