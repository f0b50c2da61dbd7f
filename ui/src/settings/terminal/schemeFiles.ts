import type { Settings, TerminalColors } from "../../config/defaults";
import { newId } from "../../config/ids";
import { COLOUR_KEYS } from "../../config/themeSettings";

// Custom colour schemes: their light or dark counterpart, and the export file that carries
// them between machines.

export type CustomScheme = Settings["customTerminalThemes"][number];

export const EXPORT_KIND = "ombrel-terminal-themes";
export const EXPORT_FILE_NAME = "ombrel-themes.json";
export const IMPORT_MAX_BYTES = 1_048_576;

const COLOUR = /^#[0-9a-fA-F]{6}$/;
const newSchemeId = () => `custom-${newId()}`;

function toHsl(hex: string): [number, number, number] {
  const [r, g, b] = [1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16) / 255);
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const l = (max + min) / 2;
  if (max === min) return [0, 0, l];
  const d = max - min;
  const s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
  const h = max === r ? (g - b) / d + (g < b ? 6 : 0) : max === g ? (b - r) / d + 2 : (r - g) / d + 4;
  return [h / 6, s, l];
}

function fromHsl(h: number, s: number, l: number): string {
  const channel = (t: number, p: number, q: number) => {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1 / 6) return p + (q - p) * 6 * t;
    if (t < 1 / 2) return q;
    if (t < 2 / 3) return p + (q - p) * (2 / 3 - t) * 6;
    return p;
  };
  let rgb: number[];
  if (s === 0) {
    rgb = [l, l, l];
  } else {
    const q = l < 0.5 ? l * (1 + s) : l + s - l * s;
    const p = 2 * l - q;
    rgb = [channel(h + 1 / 3, p, q), channel(h, p, q), channel(h - 1 / 3, p, q)];
  }
  return `#${rgb.map((c) => Math.round(c * 255).toString(16).padStart(2, "0")).join("")}`;
}

// Every valid colour with its lightness mirrored; the name marks which side it now is on.
export function counterpartScheme(source: { name: string; dark: boolean; theme: TerminalColors }): CustomScheme {
  const theme: TerminalColors = {};
  for (const key of COLOUR_KEYS) {
    const value = source.theme[key];
    if (typeof value !== "string" || !COLOUR.test(value)) continue;
    const [h, s, l] = toHsl(value);
    theme[key] = fromHsl(h, s, 1 - l);
  }
  const name = `${source.name.trim()} (${source.dark ? "Light" : "Dark"})`;
  return { id: newSchemeId(), name, dark: !source.dark, theme };
}

export function exportDocument(schemes: CustomScheme[]): string {
  const themes = schemes.map(({ name, dark, theme }) => ({ name, dark, theme }));
  return JSON.stringify({ kind: EXPORT_KIND, version: 1, themes }, null, 2);
}

// The schemes an export file holds, each with a new id; null when the file is not one.
export function importSchemes(text: string): CustomScheme[] | null {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return null;
  }
  const file = parsed as { kind?: unknown; themes?: unknown } | null;
  if (!file || typeof file !== "object" || file.kind !== EXPORT_KIND || !Array.isArray(file.themes)) return null;
  const accepted: CustomScheme[] = [];
  for (const entry of file.themes as Array<Record<string, unknown> | null>) {
    if (!entry || typeof entry !== "object") continue;
    const name = typeof entry.name === "string" ? entry.name.trim() : "";
    if (!name) continue;
    const source = (entry.theme && typeof entry.theme === "object" ? entry.theme : {}) as Record<string, unknown>;
    const theme: TerminalColors = {};
    for (const key of COLOUR_KEYS) {
      const value = source[key];
      if (typeof value === "string" && COLOUR.test(value)) theme[key] = value;
    }
    if (!theme.background || !theme.foreground) continue;
    accepted.push({ id: newSchemeId(), name, dark: entry.dark !== false, theme });
  }
  return accepted.length > 0 ? accepted : null;
}
