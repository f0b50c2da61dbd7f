import { DEFAULT_FONT_FAMILY } from "../../config/defaults";
import { splitFontFamilies } from "../../config/fontList";
import { isGeneric } from "../../fonts/fontStacks";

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

// Moves the entry at `from` to the position of the entry at `to`.
export function moveFont(names: string[], from: number, to: number): string[] {
  if (from === to || from < 0 || to < 0 || from >= names.length || to >= names.length) return names;
  const next = [...names];
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved);
  return next;
}
