import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { i18n } from "../i18n";
import { MenuHost } from "../components/workspace/PopupMenu";
import { withServices } from "../services/services.testSupport";
import { useSettingsStore } from "../stores/settingsStore";
import { useViewStore } from "../stores/viewStore";
import { TitleBar } from "../TitleBar";
import { MainViews } from "./MainViews";

vi.mock("../terminal/TerminalView", () => ({ TerminalView: () => <div className="terminal-view" /> }));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
globalThis.ResizeObserver = class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;

const click = (selector: string) => act(() => document.querySelector<HTMLElement>(selector)!.click());

describe("the way to the views", () => {
  let root: Root;
  let host: HTMLElement;
  beforeEach(() => {
    useViewStore.setState(useViewStore.getInitialState(), true);
    useSettingsStore.setState(useSettingsStore.getInitialState(), true);
    host = document.body.appendChild(document.createElement("div"));
    root = createRoot(host);
    act(() => root.render(withServices(<><TitleBar /><MainViews /><MenuHost /></>)));
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
  });

  it("reaches the connection center and settings through the tool menu while the workspace stays mounted", () => {
    const workspace = document.querySelector(".workspace");
    click(".tool-menu-button");
    expect([...document.querySelectorAll<HTMLElement>(".popup-menu [data-view-entry]")].map((e) => e.dataset.viewEntry)).toEqual(["connections", "files", "recordings", "process-services", "settings"]);
    click('.popup-menu [data-view-entry="connections"]');
    expect(document.querySelector(".connection-center")).not.toBeNull();
    expect(document.querySelector(".workspace")).toBe(workspace);
    click(".tool-menu-button");
    click('.popup-menu [data-view-entry="settings"]');
    expect(document.querySelector(".settings-view")).not.toBeNull();
    expect(document.querySelector(".connection-center")).toBeNull();
  });

  it("gives a pinned view its own title-bar button instead of a menu entry", () => {
    act(() => useSettingsStore.getState().merge({ sidebar: { order: ["connections", "files", "recordings", "process-services"], pinned: { connections: true } } }));
    click('.titlebar-tools [data-view-entry="connections"]');
    expect(useViewStore.getState().view).toBe("connections");
    click(".tool-menu-button");
    expect([...document.querySelectorAll<HTMLElement>(".popup-menu [data-view-entry]")].map((e) => e.dataset.viewEntry)).toEqual(["files", "recordings", "process-services", "settings"]);
  });

  it("names the title bar's buttons and the ☰ menu in the interface language", () => {
    const labels = () => [...document.querySelectorAll<HTMLElement>(".titlebar-menu, .window-buttons button")].map((b) => b.getAttribute("aria-label"));
    const menuTitles = () => [...document.querySelectorAll<HTMLElement>(".popup-menu .menu-label")].map((e) => e.textContent);
    expect(labels()).toEqual(["菜单", "最小化", "最大化", "关闭"]);
    click(".titlebar-menu");
    expect(menuTitles()).toEqual(["Ombrel", "编辑", "视图", "窗口", "帮助"]);
    act(() => void i18n.changeLanguage("en-US"));
    expect(labels()).toEqual(["Menu", "Minimize", "Maximize", "Close"]);
    act(() => void i18n.changeLanguage("zh-CN"));
  });
});
