import type { LocalProfile, Settings } from "../config/defaults";
import type { Invoke } from "../bridge";
import { profileShell } from "../config/localShell";
import { environmentParams } from "./environment";

const LIGHT_SCHEMES = new Set(["github-light", "one-light"]);

export function isDarkScheme(settings: Pick<Settings, "terminalTheme" | "customTerminalThemes">): boolean {
  const custom = settings.customTerminalThemes.find((t) => t.id === settings.terminalTheme);
  if (custom) return custom.dark;
  return !LIGHT_SCHEMES.has(settings.terminalTheme);
}

// Cols and rows as whole numbers of at least 2, else the pane's own size, else 80 × 24.
export function paneSize(
  cols: unknown,
  rows: unknown,
  own?: { cols?: number; rows?: number },
): { cols: number; rows: number } {
  const pick = (v: unknown, ownValue: number | undefined, fallback: number) => {
    const n = typeof v === "number" ? Math.trunc(v) : NaN;
    if (n >= 2) return Math.min(n, 65535);
    if (typeof ownValue === "number" && ownValue >= 2) return Math.min(Math.trunc(ownValue), 65535);
    return fallback;
  };
  return { cols: pick(cols, own?.cols, 80), rows: pick(rows, own?.rows, 24) };
}

// The `pty_create` arguments of a local pane.
export function localCreateArgs(
  profile: LocalProfile,
  settings: Settings,
  size: { cols: number; rows: number },
  captured?: Record<string, string>,
  loginShell: string | null = null,
): Record<string, unknown> {
  const env: Array<[string, string]> = [];
  const set = new Set<string>();
  for (const entry of profile.env ?? []) {
    if (!entry.key || !entry.key.trim()) continue;
    env.push([entry.key, entry.value ?? ""]);
    set.add(entry.key.trim().toUpperCase());
  }
  if (!set.has("COLORFGBG")) env.push(["COLORFGBG", isDarkScheme(settings) ? "15;0" : "0;15"]);
  if (!set.has("TERM")) env.push(["TERM", settings.termType.trim() || "xterm-256color"]);
  const cwd = (profile.cwd ?? "").trim();
  return {
    shell: profileShell(profile, loginShell),
    cwd: cwd || null,
    cols: size.cols,
    rows: size.rows,
    env,
    ...environmentParams(settings, "local", captured),
    loginShell: profile.loginShell ?? true,
    startupScript: profile.startupScript ?? "",
  };
}

export async function createLocalBackend(
  invoke: Invoke,
  profile: LocalProfile,
  settings: Settings,
  size: { cols: number; rows: number },
  captured?: Record<string, string>,
  loginShell: string | null = null,
): Promise<string> {
  return invoke<string>("pty_create", localCreateArgs(profile, settings, size, captured, loginShell));
}
