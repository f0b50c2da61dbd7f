import { DEFAULT_FONT_FAMILY, DEFAULT_RECORDING_TEMPLATE, defaultSettings, type Settings } from "./defaults";
import { checkCustomSchemes, checkTerminalTheme, checkTheme, followCustomSchemes } from "./themeSettings";

const clamp = (value: number, min: number, max: number) => Math.min(max, Math.max(min, value));
const num = (value: unknown, fallback: number) =>
  typeof value === "number" && Number.isFinite(value) ? value : fallback;
const int = (value: unknown, fallback: number, min: number, max: number) =>
  clamp(Math.round(num(value, fallback)), min, max);
const real = (value: unknown, fallback: number, min: number, max: number) => clamp(num(value, fallback), min, max);
const oneOf = <T extends string>(value: unknown, allowed: readonly T[], fallback: T): T =>
  allowed.includes(value as T) ? (value as T) : fallback;
const bool = (value: unknown, fallback: boolean) => (typeof value === "boolean" ? value : fallback);

const ACCENTS = ["theme", "blue", "purple", "pink", "red", "orange", "yellow", "green", "teal"];
const WEIGHTS = ["normal", "bold", "100", "200", "300", "400", "500", "600", "700", "800", "900"] as const;

// The limits the setters apply; a value outside them is clamped, a value of the wrong kind
// keeps the current one. Keys without limits pass unchanged.
export function clampSetting<K extends keyof Settings>(key: K, value: Settings[K], current: Settings): Settings[K] {
  const d = defaultSettings();
  const v: unknown = value;
  const c = current[key] as unknown;
  let out: unknown = v;
  switch (key) {
    case "theme":
      out = checkTheme(v, c as string);
      break;
    case "terminalTheme":
      out = checkTerminalTheme(v, c as string, current.customTerminalThemes);
      break;
    case "customTerminalThemes":
      out = checkCustomSchemes(v);
      break;
    case "accentColor":
      out = typeof v === "string" && (ACCENTS.includes(v) || /^#([0-9a-fA-F]{3}|[0-9a-fA-F]{6})$/.test(v)) ? v : c;
      break;
    case "backgroundOpacity":
      out = real(v, num(c, d.backgroundOpacity), 0.05, 1);
      break;
    case "backgroundBlur":
      out = int(v, num(c, 0), 0, 40);
      break;
    case "backgroundMode":
      out = oneOf(v, ["none", "image", "live"] as const, c as Settings["backgroundMode"]);
      break;
    case "liveBlurIntensity":
      out = int(v, num(c, 72), 30, 100);
      break;
    case "material":
      out = oneOf(v, ["none", "frosted"] as const, c as Settings["material"]);
      break;
    case "language":
      out = oneOf(v, ["zh-CN", "en-US"] as const, c as "zh-CN");
      break;
    case "fontFamily":
      out = typeof v === "string" && v.trim() ? v : DEFAULT_FONT_FAMILY;
      break;
    case "cjkFontFamily":
      out = typeof v === "string" ? v.trim() : c;
      break;
    case "fontSize":
      out = real(v, num(c, 14), 9, 24);
      break;
    case "uiFontSize":
      out = int(v, num(c, 14), 12, 20);
      break;
    case "cursorStyle":
      out = oneOf(v, ["block", "underline", "bar"] as const, c as "block");
      break;
    case "smoothCursorSpeed":
      out = oneOf(v, ["agile", "balanced", "graceful"] as const, c as "balanced");
      break;
    case "scrollback":
      // An empty entry arrives as NaN or null.
      out = typeof v === "number" && Number.isFinite(v) ? Math.max(100, Math.round(v)) : 1000;
      break;
    case "lineHeight":
      out = Math.round(real(v, num(c, 1), 1, 2) * 100) / 100;
      break;
    case "letterSpacing":
      out = int(v, num(c, 0), -4, 8);
      break;
    case "fontWeight":
    case "fontWeightBold":
      out = oneOf(v, WEIGHTS, c as "normal");
      break;
    case "termType":
      out = typeof v === "string" && v.trim() ? v : d.termType;
      break;
    case "copyOnSelect":
      out = current.freeTypeMode ? false : bool(v, false);
      break;
    case "conflictPolicy":
      out = oneOf(v, ["ask", "overwrite", "skip", "rename"] as const, c as "ask");
      break;
    case "editorCommand":
      out = typeof v === "string" && v.trim() ? v.trim() : null;
      break;
    case "globalProxyMode":
      out = oneOf(v, ["off", "system", "profile"] as const, c as "off");
      break;
    case "workspaceEnvironmentMode":
      out = oneOf(v, ["whitelist", "blacklist"] as const, c as "whitelist");
      break;
    case "workspaceEnvironmentNames":
      out = typeof v === "string" ? v.slice(0, 4096) : c;
      break;
    case "sidebarWidth":
      out = int(v, num(c, 232), 180, 420);
      break;
    case "ftSideWidth":
      out = int(v, num(c, 176), 128, 384);
      break;
    case "recording": {
      const r = (v ?? {}) as Partial<Settings["recording"]>;
      out = {
        defaultEnabled: bool(r.defaultEnabled, false),
        pathTemplate: typeof r.pathTemplate === "string" && r.pathTemplate.trim() ? r.pathTemplate.trim() : DEFAULT_RECORDING_TEMPLATE,
        format: oneOf(r.format, ["plain", "timestamped", "cast"] as const, "cast"),
      };
      break;
    }
    case "bell": {
      const b = (v ?? {}) as Partial<Settings["bell"]>;
      out = { mode: oneOf(b.mode, ["both", "sound", "visual", "none"] as const, "both"), notifyUnfocused: bool(b.notifyUnfocused, false) };
      break;
    }
    case "idleNotification": {
      const n = (v ?? {}) as Partial<Settings["idleNotification"]>;
      const def = d.idleNotification;
      out = {
        enabled: bool(n.enabled, def.enabled),
        idleThresholdMs: int(n.idleThresholdMs, def.idleThresholdMs, 500, 30000),
        minActiveMs: int(n.minActiveMs, def.minActiveMs, 0, 60000),
        minChunkCount: int(n.minChunkCount, def.minChunkCount, 1, 1000),
        systemNotification: bool(n.systemNotification, def.systemNotification),
      };
      break;
    }
    case "healthMonitor": {
      const h = (v ?? {}) as Partial<Settings["healthMonitor"]>;
      const def = d.healthMonitor;
      out = {
        enabled: bool(h.enabled, def.enabled),
        intervalMs: int(h.intervalMs, def.intervalMs, 10000, 600000),
        failureThreshold: int(h.failureThreshold, def.failureThreshold, 1, 10),
        notifyOnDown: bool(h.notifyOnDown, def.notifyOnDown),
        notifyOnRecovery: bool(h.notifyOnRecovery, def.notifyOnRecovery),
        cooldownMs: int(h.cooldownMs, def.cooldownMs, 30000, 3600000),
      };
      break;
    }
    case "processServicesPolling": {
      const p = (v ?? {}) as Partial<Settings["processServicesPolling"]>;
      out = { enabled: bool(p.enabled, true), intervalMs: int(p.intervalMs, 5000, 500, 60000) };
      break;
    }
    case "update": {
      const u = (v ?? {}) as Partial<Settings["update"]>;
      const dismissed = Array.isArray(u.changelogDismissed) ? u.changelogDismissed.filter((x) => typeof x === "string") : [];
      out = {
        ...d.update,
        ...u,
        backgroundCheckHours: int(u.backgroundCheckHours, 6, 1, 168),
        changelogDismissed: [...new Set(dismissed)],
      };
      break;
    }
  }
  return out as Settings[K];
}

// Setting one key may change another: free-type mode turns copy-on-select off.
export function applySetting<K extends keyof Settings>(current: Settings, key: K, value: Settings[K]): Settings {
  const next = { ...current, [key]: clampSetting(key, value, current) };
  if (key === "freeTypeMode" && next.freeTypeMode) next.copyOnSelect = false;
  return key === "customTerminalThemes" ? followCustomSchemes(next) : next;
}
