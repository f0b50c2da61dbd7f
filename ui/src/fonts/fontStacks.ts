import { splitFontFamilies, unquote } from "../config/fontList";

export const UI_SANS_STACK = '"Ombrel UI Sans", "Ombrel UI CJK", "Ombrel Text Symbols", "Ombrel Emoji", sans-serif';
export const UI_MONO_STACK = '"Ombrel UI Mono", "Ombrel UI CJK", "Ombrel Text Symbols", "Ombrel Emoji", monospace';

const GENERIC = new Set(["monospace", "serif", "sans-serif", "cursive", "fantasy", "system-ui", "ui-monospace"]);
const INSERTED = ['"Ombrel Text Symbols"', '"Ombrel Emoji"'];

export const isGeneric = (name: string) => GENERIC.has(unquote(name).toLowerCase());
export const cjkAlias = (face: string) => `Ombrel CJK ${face}`;

// The terminal's stack: the user's families, the symbol and emoji fallbacks before the first
// generic family, and the CJK face (through its range-limited alias) in front.
export function terminalFontStack(fontFamily: string, cjkFontFamily: string): string {
  const names = splitFontFamilies(fontFamily.trim() ? fontFamily : "monospace").filter(
    (n) => unquote(n) !== "Ombrel Emoji" && unquote(n) !== "Ombrel Text Symbols",
  );
  const generic = names.findIndex(isGeneric);
  names.splice(generic >= 0 ? generic : names.length, 0, ...INSERTED);
  const cjk = cjkFontFamily.trim();
  if (cjk) {
    if (isGeneric(cjk)) {
      const at = names.findIndex(isGeneric);
      names.splice(at >= 0 ? at : names.length, 0, cjk);
    } else {
      const alias = `"${cjkAlias(unquote(cjk))}"`;
      if (!names.some((n) => unquote(n) === cjkAlias(unquote(cjk)))) names.unshift(alias);
    }
  }
  return names.join(", ");
}
