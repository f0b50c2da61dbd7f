import { describe, expect, it, vi } from "vitest";

import { coreOver } from "../bridge/core";
import { createServices } from "../services/services";
import { useLayoutStore } from "../stores/layoutStore";
import { useHopProgressStore } from "../stores/liveStores";
import { useModalStore } from "../stores/modalStore";
import { useWorkspaceStore } from "../stores/workspaceStore";
import { boot } from "./boot";

describe("start-up against a core whose subsystems are not built yet", () => {
  it("goes past every 'not implemented' answer, logs each command once and renders", async () => {
    vi.useFakeTimers();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const calls: string[] = [];
    const listened: string[] = [];
    const stored = {
      version: 11,
      settings: { restoreWorkspaceOnStartup: false, language: "en-US", globalProxyProfileId: null },
      layouts: {
        layouts: [],
        snapshot: { tabs: [{ title: "t", kind: "local", root: { type: "leaf", source: { kind: "local" } }, historyIds: ["h"] }], spaces: [{ name: "" }] },
      },
    };
    const invoke = vi.fn(async (name: string) => {
      calls.push(name);
      if (name === "store_read") return JSON.stringify(stored);
      throw { code: "error.fallback", detail: `not implemented: ${name}` };
    }) as never;
    const render = vi.fn();
    const core = coreOver(invoke, async (name) => {
      listened.push(name);
      return () => {};
    });
    const booted = await boot({
      services: createServices(core),
      fontsRegistered: Promise.reject(new Error("no fonts")),
      render,
    });
    expect(render).toHaveBeenCalledTimes(1);
    expect(listened).toEqual([
      "monitor://changed",
      "connections://changed",
      "connections://host-key",
      "connections://host-key-closed",
      "connections://progress",
      "transfers://changed",
      "transfers://persistence-error",
      "tray://new-local-terminal",
      "tray://open-ssh-host",
      "tray://plugin-item",
      "system-proxy-changed",
    ]);
    const order = calls.filter((c) => c !== "plugin_list");
    expect(order).toEqual([
      "store_read",
      "connections_initialize",
      "transfers_health",
      "transfers_snapshot",
      "connection_panes",
      "tray_set_hosts",
      "tray_set_plugin_items",
      "system_proxy_snapshot",
    ]);
    // The snapshot is not reopened when restoring is off.
    expect(useLayoutStore.getState().snapshot).not.toBeNull();
    expect(useWorkspaceStore.getState().tabs).toEqual([]);
    // A second failing call of the same command is not logged again.
    useWorkspaceStore.getState().openTab({ kind: "local" }, "x");
    await vi.advanceTimersByTimeAsync(0);
    const logged = warn.mock.calls.map((c) => String(c[0]));
    expect(logged.filter((l) => l.startsWith("connection_panes"))).toHaveLength(1);
    expect(error).not.toHaveBeenCalled();
    booted.persistence.stop();
    booted.systemProxy.stop();
    warn.mockRestore();
    error.mockRestore();
    vi.useRealTimers();
  });
});

describe("connection events after start-up", () => {
  it("keeps a chained host's hop progress from its managed envelope and shows a changed host key with both fingerprints", async () => {
    const stored = {
      version: 11,
      settings: { restoreWorkspaceOnStartup: false, language: "zh-CN" },
      hosts: { hosts: [{ id: "web", name: "web", host: "10.0.0.9", port: 22, username: "u", auth: { type: "agent" }, jumpChain: ["hop"] }], localProfiles: [] },
    };
    const invoke = vi.fn(async (name: string) => (name === "store_read" ? JSON.stringify(stored) : null)) as never;
    const listeners = new Map<string, (payload: unknown) => void>();
    const core = coreOver(invoke, async (name, callback) => {
      listeners.set(name, callback as (payload: unknown) => void);
      return () => {};
    });
    const booted = await boot({ services: createServices(core), fontsRegistered: Promise.resolve(), render: () => {} });
    const progress = { hop: 1, host: "10.0.0.1", hostId: "hop", hostName: "bastion", port: 22, stage: "connecting", total: 2 };
    listeners.get("connections://progress")!({ progress, requestKey: "managed-web-terminal-1-abc" });
    expect(useHopProgressStore.getState().byHost.web).toEqual(progress);
    listeners.get("connections://host-key")!({
      requestKey: "managed-web-terminal-1-abc",
      request: { host: "::1", port: 2222, keyType: "ssh-ed25519", fingerprint: "SHA256:new", status: "changed", previousFingerprint: "SHA256:old" },
    });
    const modal = useModalStore.getState().modals.at(-1)!;
    expect(modal.title).toBe("主机密钥已变更");
    expect(modal.buttons.find((b) => b.primary)?.value).toBe("accept");
    expect(modal.body).toMatchObject({ props: { details: { address: "[::1]:2222", fingerprint: "SHA256:new", previousFingerprint: "SHA256:old" } } });
    booted.persistence.stop();
    booted.systemProxy.stop();
  });
});
