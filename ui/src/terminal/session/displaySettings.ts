import type { ITerminalOptions } from "@xterm/xterm";

import type { Settings } from "../../config/defaults";
import { terminalFontStack } from "../../fonts/fontStacks";
import { terminalTheme } from "../themes";

export const MIN_FONT_SIZE = 6;
export const MAX_FONT_SIZE = 72;

export type DisplaySettings = Pick<
  Settings,
  | "fontFamily"
  | "cjkFontFamily"
  | "fontSize"
  | "lineHeight"
  | "letterSpacing"
  | "scrollback"
  | "cursorStyle"
  | "cursorBlink"
  | "drawBoldTextInBrightColors"
  | "customGlyphs"
  | "altClickMovesCursor"
  | "macOptionIsMeta"
  | "terminalTheme"
  | "customTerminalThemes"
  | "transparentBackground"
>;

// The emulator's options for these settings, the font `zoom` steps from the settings' size.
export function displayOptions(s: DisplaySettings, zoom = 0): ITerminalOptions {
  return {
    fontFamily: terminalFontStack(s.fontFamily, s.cjkFontFamily),
    fontSize: zoomedFontSize(s.fontSize, zoom),
    lineHeight: s.lineHeight,
    letterSpacing: s.letterSpacing,
    scrollback: s.scrollback,
    cursorStyle: s.cursorStyle,
    cursorBlink: s.cursorBlink,
    drawBoldTextInBrightColors: s.drawBoldTextInBrightColors,
    customGlyphs: s.customGlyphs,
    altClickMovesCursor: s.altClickMovesCursor,
    macOptionIsMeta: s.macOptionIsMeta,
    // A transparent background lets the page (and its background picture) show through.
    allowTransparency: s.transparentBackground,
    theme: s.transparentBackground ? { ...terminalTheme(s), background: "#00000000" } : terminalTheme(s),
  };
}

export const zoomedFontSize = (size: number, zoom: number) => Math.max(MIN_FONT_SIZE, Math.min(MAX_FONT_SIZE, size + zoom));

// The options that differ between two sets, so an open emulator redraws only for a change
// that touches it (a theme is compared by its colours).
export function changedOptions(before: ITerminalOptions, after: ITerminalOptions): ITerminalOptions {
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(after)) {
    const old = (before as Record<string, unknown>)[key];
    const same = key === "theme" ? JSON.stringify(old) === JSON.stringify(value) : old === value;
    if (!same) out[key] = value;
  }
  return out as ITerminalOptions;
}
