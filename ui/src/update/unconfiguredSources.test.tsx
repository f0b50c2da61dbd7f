import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, expect, it } from "vitest";

import "../i18n";
import { defaultSettings } from "../config/defaults";
import { MarketDialog } from "../plugins/MarketDialog";
import type { PluginMarket } from "../plugins/market";
import { withServices } from "../services/services.testSupport";
import { useSettingsStore, type SettingsState } from "../stores/settingsStore";
import UpdatePage from "./UpdatePage";
import { useUpdateSourceStore } from "./updateSource";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// A build that names no update server or plugin catalog: its pages say so and offer nothing
// that can only fail.
let root: Root;
let host: HTMLElement;
const calls: string[] = [];
const invoke = async <T,>(name: string): Promise<T> => {
  calls.push(name);
  return (name === "plugin_list" ? [] : null) as T;
};

beforeEach(() => {
  calls.length = 0;
  useSettingsStore.setState({ settings: defaultSettings() as SettingsState });
  host = document.body.appendChild(document.createElement("div"));
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

it("the update page offers a check only when the build names a server", async () => {
  for (const [endpoint, hint, button] of [
    ["", "此版本未配置更新服务器，不会检查更新。", false],
    ["https://updates.example/latest.json", "定期检查更新，发现新版本时在此提醒；下载与安装需手动确认。", true],
  ] as const) {
    useUpdateSourceStore.getState().set(endpoint);
    await act(async () => root.render(withServices(<UpdatePage />, invoke as never)));
    expect(host.querySelector(".update-page .settings-hint")?.textContent).toBe(hint);
    expect(host.querySelector('button[name="checkNow"]') !== null, endpoint).toBe(button);
  }
  expect(calls).not.toContain("update_check");
});

it("the market without a catalog fetches nothing and keeps installation from an address", async () => {
  const fetched: string[] = [];
  const market = {
    hasCatalog: () => false,
    catalog: async () => (fetched.push("catalog"), []),
    installedManifests: async () => new Map(),
  } as unknown as PluginMarket;
  await act(async () => root.render(<MarketDialog market={market} appVersion="1.0.0" onClose={() => {}} />));
  expect(fetched).toEqual([]);
  expect(host.querySelector("[data-market-no-catalog]")?.textContent).toBe("此版本未配置插件目录；仍可从地址安装插件包。");
  expect(host.querySelector("[data-market-search]")).toBeNull();
  expect(host.querySelector("[data-market-check]")).toBeNull();
  expect(host.querySelector("[data-market-install-address]")).not.toBeNull();
});
