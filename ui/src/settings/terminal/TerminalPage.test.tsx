import { act } from "react";
import "../../i18n";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { DEFAULT_FONT_FAMILY, defaultSettings } from "../../config/defaults";
import { withServices } from "../../services/services.testSupport";
import { useSettingsStore, type SettingsState } from "../../stores/settingsStore";
import { useToastStore } from "../../stores/toastStore";
import { addableFonts } from "./FontSection";
import { counterpartScheme } from "./schemeFiles";
import TerminalPage from "./TerminalPage";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

it("offers only fonts not listed yet, generic names compared without case", () => {
  const families = [
    { name: "Menlo", monospaced: true },
    { name: "Fira Code", monospaced: true },
    { name: "Arial", monospaced: false },
  ];
  expect(addableFonts(["Menlo", "MonoSpace"], families)).toEqual({ mono: ["Fira Code"], other: ["Arial"], generic: ["serif", "sans-serif", "system-ui"] });
});

describe("terminal page", () => {
  let root: Root;
  let host: HTMLElement;
  let fileText = "";
  const settings = () => useSettingsStore.getState().settings;
  const toasts = () => useToastStore.getState().toasts.map((t) => `${t.kind}: ${t.title}`);
  const click = async (selector: string) => act(async () => host.querySelector<HTMLElement>(selector)!.click());
  const invoke = async <T,>(name: string): Promise<T> => {
    if (name === "pick_local_file") return "/tmp/themes.json" as T;
    if (name === "editor_local_read_text") return fileText as T;
    if (name === "font_list_families") return { families: [{ name: "Fira Code", monospaced: true }] } as T;
    return null as T;
  };

  beforeEach(async () => {
    useSettingsStore.setState({ settings: defaultSettings() as SettingsState });
    useToastStore.setState({ toasts: [] });
    host = document.body.appendChild(document.createElement("div"));
    root = createRoot(host);
    await act(async () => root.render(withServices(<TerminalPage />, invoke)));
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
  });

  it("imports only files of its own kind, skipping entries without both base colours", async () => {
    fileText = JSON.stringify({ kind: "other", themes: [{ name: "x", theme: { background: "#000000", foreground: "#ffffff" } }] });
    await click("[data-action=import-schemes]");
    expect(settings().customTerminalThemes).toEqual([]);
    expect(toasts()).toEqual(["error: 文件格式不正确，或未包含有效的配色方案"]);

    fileText = JSON.stringify({
      kind: "ombrel-terminal-themes",
      themes: [
        { name: " Night ", theme: { background: "#000000", foreground: "#ffffff" } },
        { name: "Half", theme: { background: "#000000" } },
      ],
    });
    await click("[data-action=import-schemes]");
    expect(settings().customTerminalThemes.map((s) => s.name)).toEqual(["Night"]);
    expect(toasts().at(-1)).toBe("success: 已导入 1 个配色方案");
    expect(host.querySelector(`[data-scheme='${settings().customTerminalThemes[0].id}']`)).not.toBeNull();
  });

  it("makes a counterpart from the editor and keeps the editor open", async () => {
    await click("[data-action=new-scheme]");
    const name = host.querySelector<HTMLInputElement>("input[name=schemeName]")!;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(name, "Deep");
      name.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await click("[data-action=counterpart]");
    const [made] = settings().customTerminalThemes;
    expect(made).toMatchObject({ name: "Deep (Light)", dark: false });
    // The editor started from the selected github-dark, whose background is #0d1117.
    expect(made.theme.background).toBe(counterpartScheme({ name: "x", dark: true, theme: { background: "#0d1117" } }).theme.background);
    expect(host.querySelector(".scheme-editor")).not.toBeNull();
    await click("[data-action=save-scheme]");
    expect(settings().terminalTheme).toBe(settings().customTerminalThemes[1].id);
  });

  it("removing every font writes the default stack; a system font is added at the end", async () => {
    act(() => useSettingsStore.getState().set("fontFamily", '"Menlo", monospace'));
    await click("[data-action=remove-font]");
    expect(settings().fontFamily).toBe("monospace");
    await click("[data-action=remove-font]");
    expect(settings().fontFamily).toBe(DEFAULT_FONT_FAMILY);
    const select = host.querySelector<HTMLSelectElement>("select[name=addFont]")!;
    await act(async () => {
      select.value = "Fira Code";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(settings().fontFamily.endsWith(', "Fira Code"')).toBe(true);
  });
});
