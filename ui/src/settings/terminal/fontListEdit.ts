import { DEFAULT_FONT_FAMILY } from "../../config/defaults";
import { splitFontFamilies } from "../../config/fontList";
import { isGeneric } from "../../fonts/fontStacks";
import { moveEntry } from "../../lib/moveEntry";

// The terminal's `fontFamily` as the page edits it: a list of plain names.

function stripQuotes(name: string): string {
  return name.length >= 2 && name.startsWith('"') && name.endsWith('"') ? name.slice(1, -1) : name;
}

export function readFontList(fontFamily: string): string[] {
  const text = fontFamily.trim() ? fontFamily : DEFAULT_FONT_FAMILY;
  return splitFontFamilies(text)
    .map((piece) => stripQuotes(piece.trim()))
    .filter((name) => name.length > 0);
}

export function writeFontList(names: string[]): string {
  if (names.length === 0) return DEFAULT_FONT_FAMILY;
  return names.map((name) => (isGeneric(name) ? name : `"${name}"`)).join(", ");
}

export const moveFont = (names: string[], from: number, to: number): string[] => moveEntry(names, from, to);
