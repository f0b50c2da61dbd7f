import { act } from "react";
import { i18n } from "../i18n";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { useViewStore } from "../stores/viewStore";
import { pageToShow, type SettingsPage } from "./pages";
import { SettingsView } from "./SettingsView";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const page = (id: string, load: SettingsPage["load"] = async () => ({ default: () => <p className="page-body">{id}</p> })): SettingsPage => ({ id, label: id, load });

describe("the page shown first", () => {
  const listed = [page("appearance"), page("network"), page("keys")];
  it.each([
    ["keys", listed, "keys"],
    [null, listed, "appearance"],
    ["nowhere", listed, "appearance"],
    ["nowhere", [page("network"), page("keys")], "network"],
    ["keys", [], null],
  ])("asked for %s", (requested, pages, shown) => {
    expect(pageToShow(requested, pages)).toBe(shown);
  });
});

describe("the settings view", () => {
  let root: Root;
  let host: HTMLElement;
  const flush = () => act(async () => {});
  const selected = () => host.querySelector("[aria-selected=true]")?.getAttribute("data-settings-page");
  const body = () => host.querySelector(".settings-body")?.textContent;

  beforeEach(() => {
    useViewStore.setState(useViewStore.getInitialState(), true);
    host = document.body.appendChild(document.createElement("div"));
    root = createRoot(host);
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
  });

  it("takes the requested page once and follows a request made while open", async () => {
    const pages = [page("appearance"), page("network"), page("keys")];
    useViewStore.getState().openSettings("network");
    act(() => root.render(<SettingsView pages={pages} />));
    await flush();
    expect(selected()).toBe("network");
    expect(body()).toBe("network");
    expect(useViewStore.getState().settingsPage).toBeNull();
    act(() => useViewStore.getState().openSettings("keys"));
    await flush();
    expect(selected()).toBe("keys");
    expect(body()).toBe("keys");
  });

  it("loads a page once, ahead when pointed at, and a failed early load does not stop a later show", async () => {
    const network = vi.fn(async () => ({ default: () => <p>network</p> }));
    let keysAttempts = 0;
    const keys = vi.fn(async () => {
      if (++keysAttempts === 1) throw new Error("not yet");
      return { default: () => <p>keys</p> };
    });
    act(() => root.render(<SettingsView pages={[page("appearance"), page("network", network), page("keys", keys)]} />));
    await flush();
    const entry = (id: string) => host.querySelector<HTMLElement>(`[data-settings-page="${id}"]`)!;
    act(() => entry("network").dispatchEvent(new MouseEvent("mouseover", { bubbles: true })));
    await flush();
    expect(network).toHaveBeenCalledTimes(1);
    expect(body()).toBe("appearance");
    act(() => entry("network").click());
    await flush();
    expect(body()).toBe("network");
    expect(network).toHaveBeenCalledTimes(1);
    act(() => entry("keys").focus());
    await flush();
    act(() => entry("keys").click());
    await flush();
    expect(body()).toBe("keys");
    expect(keys).toHaveBeenCalledTimes(2);
  });

  it("shows the loading text until the module arrives", async () => {
    let arrive: (m: { default: () => React.JSX.Element }) => void = () => {};
    const slow = () => new Promise<{ default: () => React.JSX.Element }>((resolve) => (arrive = resolve));
    act(() => root.render(<SettingsView pages={[page("appearance", slow)]} />));
    expect(body()).toBe("加载中…");
    await act(async () => arrive({ default: () => <p>ready</p> }));
    expect(body()).toBe("ready");
  });

  it("moves the selection with the arrow keys, Home and End", async () => {
    act(() => root.render(<SettingsView pages={[page("appearance"), page("network"), page("keys")]} />));
    await flush();
    const key = (k: string) =>
      act(async () => {
        host.querySelector("[aria-selected=true]")!.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true }));
      });
    const seen: Array<string | null | undefined> = [];
    for (const k of ["ArrowDown", "ArrowDown", "ArrowDown", "Home", "End", "ArrowUp"]) {
      await key(k);
      seen.push(selected());
    }
    expect(seen).toEqual(["network", "keys", "keys", "appearance", "keys", "network"]);
  });

  it("names the built-in pages in the interface language, and again after it changes", async () => {
    act(() => root.render(<SettingsView />));
    await flush();
    const label = () => host.querySelector("[data-settings-page=appearance]")?.textContent;
    expect(label()).toBe("外观");
    await act(async () => void (await i18n.changeLanguage("en-US")));
    expect(label()).toBe("Appearance");
    await act(async () => void (await i18n.changeLanguage("zh-CN")));
  });
});
