import { act } from "react";
import "../i18n";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { DEFAULT_ENVIRONMENT_NAMES, defaultSettings } from "../config/defaults";
import { useSettingsStore, type SettingsState } from "../stores/settingsStore";
import { withServices } from "../services/services.testSupport";
import { groupLicences } from "./about/licenceList";
import ShortcutsPage from "./shortcuts/ShortcutsPage";
import MonitoringPage from "./pages/MonitoringPage";
import WorkspacePage from "./pages/WorkspacePage";
import { moveEntry } from "../lib/moveEntry";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("form pages", () => {
  let root: Root;
  let host: HTMLElement;
  const settings = () => useSettingsStore.getState().settings;
  const $ = <T extends Element = HTMLElement>(selector: string) => host.querySelector<T & HTMLElement>(selector)!;
  const click = (selector: string) => act(() => $(selector).click());

  beforeEach(() => {
    useSettingsStore.setState({ settings: defaultSettings() as SettingsState });
    host = document.body.appendChild(document.createElement("div"));
    root = createRoot(host);
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
  });

  it("shortcuts: a captured Cmd+K is refused as the palette's; a free one is added and its conflicts named", () => {
    act(() => root.render(<ShortcutsPage />));
    expect(host.querySelectorAll(".builtin-shortcuts li")).toHaveLength(9);
    const capture = () => $<HTMLInputElement>("input[name=shortcutCapture]");
    const press = (init: KeyboardEventInit) => act(() => void capture().dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, ...init })));

    press({ key: "K", code: "KeyK", ctrlKey: true, shiftKey: true });
    expect(capture().dataset.binding).toBe("Cmd+K");
    expect($(".shortcut-taken").textContent).toBe("该组合已被「命令面板」占用");
    expect($<HTMLButtonElement>("[data-action=add-shortcut]").disabled).toBe(true);

    press({ key: "J", code: "KeyJ", ctrlKey: true, shiftKey: true });
    expect(host.querySelector(".shortcut-taken")).toBeNull();
    click("[data-action=add-shortcut]");
    expect(settings().customShortcuts).toEqual([{ action: "palette", binding: "Cmd+J" }]);
    expect(capture().value).toBe("");

    // Two stored bindings that only differ in writing conflict with each other.
    act(() =>
      useSettingsStore.getState().set("customShortcuts", [
        { action: "find", binding: "ctrl+shift+p" },
        { action: "new-space", binding: "Shift+Cmd+P" },
      ]),
    );
    expect([...host.querySelectorAll(".shortcut-conflict")].map((e) => e.textContent)).toEqual(["与「新建空间」冲突", "与「在终端中查找」冲突"]);
    click(".custom-shortcut [data-action=remove-shortcut]");
    expect(settings().customShortcuts).toEqual([{ action: "new-space", binding: "Shift+Cmd+P" }]);
    expect(host.querySelector(".shortcut-conflict")).toBeNull();
  });

  it("workspace: the block list with no names gets the seven default names back", () => {
    act(() => root.render(withServices(<WorkspacePage />)));
    expect(host.querySelector("[name=workspaceEnvironmentMode]")).toBeNull();
    click("input[name=restoreEnvironment]");
    click("[role=radio][data-value=blacklist]");
    act(() => useSettingsStore.getState().set("workspaceEnvironmentNames", ""));
    click("[data-action=environment-defaults]");
    expect(settings().workspaceEnvironmentMode).toBe("blacklist");
    expect(settings().workspaceEnvironmentNames).toBe(DEFAULT_ENVIRONMENT_NAMES);
    expect(DEFAULT_ENVIRONMENT_NAMES.split(" ")).toEqual(["PATH", "LANG", "LC_ALL", "LC_CTYPE", "TZ", "EDITOR", "VISUAL"]);
    expect($<HTMLInputElement>("input[name=restoreTerminalHistoryOnStartup]").disabled).toBe(false);
    click("input[name=restoreWorkspaceOnStartup]");
    expect($<HTMLInputElement>("input[name=restoreTerminalHistoryOnStartup]").disabled).toBe(true);
  });

  it("monitoring: everything but the switch waits for it, and the sliders store milliseconds", () => {
    act(() => root.render(<MonitoringPage />));
    const disabled = () => [...host.querySelectorAll<HTMLInputElement>("input")].filter((i) => i.disabled).map((i) => i.name);
    expect(disabled()).toEqual(["healthInterval", "healthThreshold", "healthNotifyDown", "healthNotifyRecovery", "healthCooldown"]);
    click("input[name=healthEnabled]");
    expect(disabled()).toEqual([]);
    const cooldown = $<HTMLInputElement>("input[name=healthCooldown]");
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(cooldown, "7");
      cooldown.dispatchEvent(new Event("input", { bubbles: true }));
    });
    expect(settings().healthMonitor.cooldownMs).toBe(7 * 60000);
    expect(host.textContent).toContain("告警冷却：7 分钟");
  });
});

describe("tool menu order and licence list", () => {
  it.each([
    [0, 2, ["b", "c", "a", "d"]],
    [3, 0, ["d", "a", "b", "c"]],
    [1, 1, ["a", "b", "c", "d"]],
    [1, 9, ["a", "b", "c", "d"]],
  ])("moving %i onto %i", (from, to, order) => expect(moveEntry(["a", "b", "c", "d"], from, to)).toEqual(order));

  it("groups shipped packages by licence, leaves development ones out and finds a text for each", () => {
    const groups = groupLicences(
      {
        packages: {
          "": { version: "1.0.0" },
          "node_modules/react": { version: "19.0.0", license: "MIT" },
          "node_modules/vitest": { version: "4.0.0", license: "MIT", dev: true },
          "node_modules/a/node_modules/b": { version: "2.0.0", license: "ISC" },
        },
      },
      { ofPackage: (path) => (path === "node_modules/react" ? "MIT text" : null), ofLicence: (id) => (id === "LGPL-2.1" ? "LGPL text" : null), ofDebianPackage: (deb) => `copyright of ${deb}` },
    );
    const mit = groups.find((g) => g.licence === "MIT")!;
    expect(mit.components.map((c) => c.name)).toContain("react");
    expect(mit.components.map((c) => c.name)).not.toContain("vitest");
    expect(mit.text).toBe("MIT text");
    expect(groups.find((g) => g.licence === "ISC")!.components.map((c) => c.name)).toEqual(["b", "libsodium"]);
    expect(groups.find((g) => g.licence === "LGPL-2.1")!.text).toBe("LGPL text");
    expect(groups.find((g) => g.licence === "ISC")!.text).toBe("copyright of libsodium23");
    expect(groups.map((g) => g.licence)).toEqual([...groups.map((g) => g.licence)].sort((a, b) => a.localeCompare(b)));
  });
});
