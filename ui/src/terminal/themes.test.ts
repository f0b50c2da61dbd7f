import { describe, expect, it } from "vitest";

import { BUILTIN_TERMINAL_THEMES } from "../config/themeSettings";
import { terminalTheme } from "./themes";

const ANSI = [
  "black", "red", "green", "yellow", "blue", "magenta", "cyan", "white",
  "brightBlack", "brightRed", "brightGreen", "brightYellow", "brightBlue", "brightMagenta", "brightCyan", "brightWhite",
] as const;

// Relative luminance and contrast ratio as the accessibility guidelines define them.
function luminance(hex: string): number {
  const [r, g, b] = [1, 3, 5].map((i) => {
    const v = parseInt(hex.slice(i, i + 2), 16) / 255;
    return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}
const contrast = (a: string, b: string) => {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
};

describe("built-in terminal schemes", () => {
  it.each(BUILTIN_TERMINAL_THEMES)("%s has a full ANSI palette readable on its background", (id) => {
    const theme = terminalTheme({ terminalTheme: id, customTerminalThemes: [] }) as Record<string, string>;
    const background = theme.background;
    const dark = luminance(background) < 0.2;
    // The slot meant for backgrounds on this side (black on a dark screen, the whites on a light
    // one) may sit close to it; every other colour must stay legible as text.
    const backgroundSide = dark ? ["black"] : ["white", "brightWhite"];
    expect(contrast(theme.foreground, background)).toBeGreaterThanOrEqual(4.5);
    for (const key of ANSI) {
      expect(theme[key], key).toMatch(/^#[0-9a-f]{6}$/i);
      if (backgroundSide.includes(key)) continue;
      expect(contrast(theme[key], background), `${key} ${theme[key]} on ${background}`).toBeGreaterThanOrEqual(3);
    }
  });
});
