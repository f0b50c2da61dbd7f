import { describe, expect, it } from "vitest";

import { DEFAULT_FONT_FAMILY } from "../../config/defaults";
import { moveFont, readFontList, writeFontList } from "./fontListEdit";
import { counterpartScheme, exportDocument, importSchemes, type CustomScheme } from "./schemeFiles";

const scheme = (name: string, theme: Record<string, string>, dark = true): CustomScheme => ({ id: `custom-${name}`, name, dark, theme });

describe("scheme counterparts", () => {
  it("mirrors lightness and names the other side", () => {
    const light = counterpartScheme({ name: " Night ", dark: true, theme: { background: "#000000", foreground: "#ff0000", cursor: "bad" } });
    expect(light.name).toBe("Night (Light)");
    expect(light.dark).toBe(false);
    expect(light.id).toMatch(/^custom-[0-9a-z]+$/);
    // Pure red keeps its lightness of one half; an invalid colour is left out.
    expect(light.theme).toEqual({ background: "#ffffff", foreground: "#ff0000" });
    const dark = counterpartScheme({ name: "Day", dark: false, theme: { background: "#e0e0e0", foreground: "#336699" } });
    expect(dark.name).toBe("Day (Dark)");
    expect(dark.theme).toEqual({ background: "#1f1f1f", foreground: "#6699cc" });
  });
});

describe("scheme files", () => {
  it("imports what was exported as copies with new ids", () => {
    const schemes = [scheme("a", { background: "#101010", foreground: "#eeeeee" }), scheme("b", { background: "#fafafa", foreground: "#111111" }, false)];
    const text = exportDocument(schemes);
    expect(JSON.parse(text)).toEqual({
      kind: "ombrel-terminal-themes",
      version: 1,
      themes: schemes.map(({ name, dark, theme }) => ({ name, dark, theme })),
    });
    expect(text).toContain('\n  "version": 1');
    const copies = importSchemes(text)!;
    expect(copies.map(({ name, dark, theme }) => ({ name, dark, theme }))).toEqual(JSON.parse(text).themes);
    expect(copies.every((c, i) => c.id !== schemes[i].id)).toBe(true);
    expect(new Set(copies.map((c) => c.id)).size).toBe(2);
  });

  it("takes only valid entries and refuses files that hold none", () => {
    const file = (themes: unknown, kind = "ombrel-terminal-themes") => JSON.stringify({ kind, themes });
    const two = importSchemes(
      file([
        { name: "  kept ", dark: "yes", theme: { background: "#000000", foreground: "#FFFFFF", red: "red", bogus: "#123456" } },
        { name: "no foreground", theme: { background: "#000000" } },
        { name: "   ", theme: { background: "#000000", foreground: "#ffffff" } },
        { name: "light", dark: false, theme: { background: "#ffffff", foreground: "#000000" } },
      ]),
    )!;
    expect(two.map(({ name, dark, theme }) => ({ name, dark, theme }))).toEqual([
      { name: "kept", dark: true, theme: { background: "#000000", foreground: "#FFFFFF" } },
      { name: "light", dark: false, theme: { background: "#ffffff", foreground: "#000000" } },
    ]);
    for (const text of [file([{ name: "x", theme: { background: "#000000", foreground: "#ffffff" } }], "other"), file({}), file([{ name: "x", theme: {} }]), "{not json"]) {
      expect(importSchemes(text)).toBeNull();
    }
  });
});

describe("the font list", () => {
  it("reads quoted names with commas as one entry and writes them back", () => {
    const names = readFontList('"Fira, Code", Menlo ,, monospace, "Sarasa Term SC"');
    expect(names).toEqual(["Fira, Code", "Menlo", "monospace", "Sarasa Term SC"]);
    expect(writeFontList(names)).toBe('"Fira, Code", "Menlo", monospace, "Sarasa Term SC"');
    expect(writeFontList(moveFont(names, 3, 0))).toBe('"Sarasa Term SC", "Fira, Code", "Menlo", monospace');
  });

  it("falls back to the default stack when empty", () => {
    expect(writeFontList([])).toBe(DEFAULT_FONT_FAMILY);
    expect(readFontList("  ")).toEqual(readFontList(DEFAULT_FONT_FAMILY));
    expect(readFontList("  ").at(-1)).toBe("monospace");
  });
});
