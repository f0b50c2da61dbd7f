import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, expect, it } from "vitest";

import { defaultSettings } from "../config/defaults";
import { withServices } from "../services/services.testSupport";
import { useModalStore } from "../stores/modalStore";
import { getSettings, useSettingsStore, type SettingsState } from "../stores/settingsStore";
import PluginsPage from "./PluginsPage";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLElement;
const calls: string[] = [];
const listed = [{ id: "tools", manifest: { id: "tools", name: "Tools", version: "1.2.0", capabilities: ["process"] }, error: null }, { id: "broken", manifest: null, error: "invalid plugin.json: x" }];
const invoke = async <T,>(name: string): Promise<T> => {
  calls.push(name);
  if (name === "plugin_list") return listed as T;
  if (name === "plugin_read_bundle") throw "unreadable";
  return null as T;
};

beforeEach(() => {
  calls.length = 0;
  useSettingsStore.setState({ settings: defaultSettings() as SettingsState });
  useModalStore.setState({ modals: [] });
  host = document.body.appendChild(document.createElement("div"));
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

const flush = () => act(async () => {});
const toggle = () => act(async () => (host.querySelector('[data-plugin-toggle="tools"]') as HTMLInputElement).click());

it("lists plugins with their errors and asks for the native grant before enabling", async () => {
  await act(async () => root.render(withServices(<PluginsPage />, invoke as never)));
  await flush();
  expect(host.querySelector('[data-plugin-row="broken"] [data-plugin-error]')?.textContent).toBe("invalid plugin.json: x");

  await toggle();
  expect(useModalStore.getState().modals[0].title).toBe("授予「Tools」原生能力？");
  await act(async () => useModalStore.getState().close(useModalStore.getState().modals[0].id, "cancel"));
  await flush();
  expect(getSettings().trustedCapabilities).toEqual({});
  expect(calls).not.toContain("plugin_read_bundle");

  await toggle();
  await act(async () => useModalStore.getState().close(useModalStore.getState().modals[0].id, "ok"));
  await flush();
  expect(getSettings().trustedCapabilities).toEqual({ tools: ["process"] });
  // The load was tried and failed, so the plugin is not recorded as enabled.
  expect(calls).toContain("plugin_read_bundle");
  expect(getSettings().externalPlugins).toEqual([]);
});
