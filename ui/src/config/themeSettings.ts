import type { Settings, TerminalColors } from "./defaults";

export const BUILTIN_THEMES = ["dark", "light", "midnight", "sepia"] as const;
export const BUILTIN_TERMINAL_THEMES = ["github-dark", "github-light", "solarized-dark", "dracula", "one-light"] as const;
export const DEFAULT_TERMINAL_THEME = "github-dark";
const CUSTOM_PREFIX = "custom-";
const CUSTOM_ID = /^custom-[0-9a-z]+$/;
const COLOUR = /^#[0-9a-fA-F]{6}$/;
export const COLOUR_KEYS = [
  "background", "foreground", "cursor", "cursorAccent", "selectionBackground",
  "black", "red", "green", "yellow", "blue", "magenta", "cyan", "white",
  "brightBlack", "brightRed", "brightGreen", "brightYellow", "brightBlue", "brightMagenta", "brightCyan", "brightWhite",
] as const;

type CustomScheme = Settings["customTerminalThemes"][number];

// A text that names a theme of ours or one a plugin may contribute; anything else keeps the
// current choice.
const themeName = (value: unknown): value is string => typeof value === "string" && value.trim() !== "" && value.length <= 200;

export function checkTheme(value: unknown, current: string): string {
  return themeName(value) ? value : current;
}

// A built-in scheme, one of the custom schemes, or a plugin's; a custom id that is not among
// the custom schemes keeps the current choice.
export function checkTerminalTheme(value: unknown, current: string, custom: CustomScheme[]): string {
  if (!themeName(value)) return current;
  if (value.startsWith(CUSTOM_PREFIX)) return custom.some((s) => s.id === value) ? value : current;
  return value;
}

// Custom schemes: a "custom-" id once each, a name, a dark flag and only the known colour
// keys, each # and six hexadecimal digits; anything else is left out.
export function checkCustomSchemes(value: unknown): CustomScheme[] {
  if (!Array.isArray(value)) return [];
  const out: CustomScheme[] = [];
  for (const entry of value as Array<Partial<CustomScheme> | null>) {
    if (!entry || typeof entry !== "object") continue;
    const { id, name, dark, theme } = entry;
    if (typeof id !== "string" || !CUSTOM_ID.test(id) || out.some((s) => s.id === id)) continue;
    if (typeof name !== "string" || typeof dark !== "boolean") continue;
    const colours: TerminalColors = {};
    for (const key of COLOUR_KEYS) {
      const colour = (theme as Record<string, unknown> | undefined)?.[key];
      if (typeof colour === "string" && COLOUR.test(colour)) colours[key] = colour;
    }
    out.push({ id, name, dark, theme: colours });
  }
  return out;
}

// Removing the selected custom scheme selects the default one.
export function followCustomSchemes(settings: Settings): Settings {
  const selected = settings.terminalTheme;
  if (!selected.startsWith(CUSTOM_PREFIX) || settings.customTerminalThemes.some((s) => s.id === selected)) return settings;
  return { ...settings, terminalTheme: DEFAULT_TERMINAL_THEME };
}
