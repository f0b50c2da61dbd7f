// The appearance settings made visible: the document element carries attributes that the
// style sheets key on (theme, material, background, transparent terminal) and the variables
// that carry values (accent colour, interface font size, terminal background, live tint).
import type { Settings } from "../config/defaults";
import { terminalTheme } from "../terminal/themes";

export const ACCENT_COLOURS: Record<string, string> = {
  blue: "#4c8dff",
  purple: "#a371f7",
  pink: "#f778ba",
  red: "#f85149",
  orange: "#f0883e",
  yellow: "#d29922",
  green: "#3fb950",
  teal: "#39c5cf",
};

export type Look = Pick<
  Settings,
  "theme" | "accentColor" | "uiFontSize" | "backgroundMode" | "liveBlurIntensity" | "transparentBackground" | "material" | "terminalTheme" | "customTerminalThemes"
>;

// null removes the attribute or variable.
export interface RootLook {
  attributes: Record<string, string | null>;
  properties: Record<string, string | null>;
}

export function rootLook(s: Look): RootLook {
  return {
    attributes: {
      "data-theme": s.theme,
      "data-material": s.material === "frosted" ? "frosted" : null,
      "data-background": s.backgroundMode === "none" ? null : s.backgroundMode,
      "data-transparent-terminal": s.transparentBackground ? "" : null,
    },
    properties: {
      // "theme" leaves the theme's own accent in place.
      "--accent": ACCENT_COLOURS[s.accentColor] ?? (s.accentColor.startsWith("#") ? s.accentColor : null),
      "font-size": `${s.uiFontSize}px`,
      "--terminal-bg": terminalTheme(s).background ?? null,
      "--live-tint": s.backgroundMode === "live" ? `${s.liveBlurIntensity}%` : null,
    },
  };
}

export function applyLook(root: HTMLElement, look: RootLook): void {
  for (const [name, value] of Object.entries(look.attributes)) {
    if (value === null) root.removeAttribute(name);
    else root.setAttribute(name, value);
  }
  for (const [name, value] of Object.entries(look.properties)) {
    if (value === null) root.style.removeProperty(name);
    else root.style.setProperty(name, value);
  }
}
