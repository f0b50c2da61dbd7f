import { describe, expect, it } from "vitest";

import { applySetting } from "./clamp";
import { DEFAULT_FONT_FAMILY, defaultSettings, type Settings } from "./defaults";

const set = <K extends keyof Settings>(key: K, value: unknown, base: Settings = defaultSettings()) =>
  applySetting(base, key, value as Settings[K])[key];

describe("setting limits", () => {
  it.each<[keyof Settings, unknown, unknown]>([
    ["backgroundOpacity", 0, 0.05],
    ["backgroundOpacity", 2, 1],
    ["backgroundBlur", 41.6, 40],
    ["liveBlurIntensity", 10, 30],
    ["fontSize", 8, 9],
    ["fontSize", 30, 24],
    ["uiFontSize", 12.6, 13],
    ["scrollback", 50, 100],
    ["scrollback", Number.NaN, 1000],
    ["scrollback", 100000, 100000],
    ["lineHeight", 1.234, 1.23],
    ["lineHeight", 3, 2],
    ["letterSpacing", -9, -4],
    ["sidebarWidth", 100, 180],
    ["ftSideWidth", 999, 384],
    ["fontFamily", "   ", DEFAULT_FONT_FAMILY],
    ["termType", "", "xterm-256color"],
    ["cjkFontFamily", "  Noto  ", "Noto"],
    ["editorCommand", "  ", null],
    ["editorCommand", " code -w ", "code -w"],
    ["accentColor", "#abc", "#abc"],
    ["accentColor", "#abcd", "theme"],
    ["accentColor", "teal", "teal"],
    ["fontWeight", "950", "normal"],
    ["fontWeight", "300", "300"],
    ["language", "fr-FR", "zh-CN"],
    ["workspaceEnvironmentNames", "A".repeat(5000), "A".repeat(4096)],
  ])("%s = %j is stored as %j", (key, value, expected) => {
    expect(set(key, value)).toEqual(expected);
  });

  it("clamps the limits inside object settings", () => {
    expect(set("idleNotification", { enabled: false, idleThresholdMs: 10, minActiveMs: 70000, minChunkCount: 0 })).toEqual({
      enabled: false,
      idleThresholdMs: 500,
      minActiveMs: 60000,
      minChunkCount: 1,
      systemNotification: true,
    });
    expect(set("healthMonitor", { intervalMs: 1, failureThreshold: 11, cooldownMs: 9e9 })).toMatchObject({
      intervalMs: 10000,
      failureThreshold: 10,
      cooldownMs: 3600000,
    });
    expect(set("processServicesPolling", { enabled: true, intervalMs: 100 })).toEqual({ enabled: true, intervalMs: 500 });
    expect(set("update", { ...defaultSettings().update, backgroundCheckHours: 500, changelogDismissed: ["1.0", "1.0", "2.0"] })).toMatchObject({
      backgroundCheckHours: 168,
      changelogDismissed: ["1.0", "2.0"],
    });
  });

  it("never lets copy-on-select be on with free-type mode", () => {
    let s = applySetting(defaultSettings(), "copyOnSelect", true);
    expect(s.copyOnSelect).toBe(true);
    s = applySetting(s, "freeTypeMode", true);
    expect(s.copyOnSelect).toBe(false);
    s = applySetting(s, "copyOnSelect", true);
    expect(s.copyOnSelect).toBe(false);
  });
});

describe("theme settings", () => {
  const scheme = (id: string, theme: Record<string, unknown> = { background: "#000000" }) => ({ id, name: "Mine", dark: true, theme });

  it("keeps only well-formed custom schemes and known colour keys", () => {
    const stored = set("customTerminalThemes", [
      scheme("custom-abc1", { background: "#112233", foreground: "#abc", cursor: "red", bogus: "#000000", brightWhite: "#FFFFFF" }),
      scheme("custom-abc1"), // the same id again
      scheme("mine"), // not a custom id
      { id: "custom-x2", name: "No flag", theme: {} },
      null,
    ]);
    expect(stored).toEqual([{ id: "custom-abc1", name: "Mine", dark: true, theme: { background: "#112233", brightWhite: "#FFFFFF" } }]);
  });

  it("selects a custom scheme only while it exists, and falls back when it is removed", () => {
    const withScheme = applySetting(defaultSettings(), "customTerminalThemes", [scheme("custom-a1")] as never);
    expect(set("terminalTheme", "custom-zz", withScheme)).toBe("github-dark");
    const selected = applySetting(withScheme, "terminalTheme", "custom-a1");
    expect(selected.terminalTheme).toBe("custom-a1");
    expect(applySetting(selected, "customTerminalThemes", [] as never).terminalTheme).toBe("github-dark");
    expect(set("terminalTheme", "dracula", selected)).toBe("dracula");
    expect(set("terminalTheme", 7, selected)).toBe("custom-a1");
  });

  it.each<[unknown, string]>([
    ["light", "light"],
    ["", "dark"],
    [null, "dark"],
    ["plugin.theme", "plugin.theme"],
  ])("theme %j is stored as %j", (value, expected) => {
    expect(set("theme", value)).toBe(expected);
  });
});
