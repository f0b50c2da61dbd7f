import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { useHostStore } from "../stores/hostStore";
import { useLayoutStore } from "../stores/layoutStore";
import { useSettingsStore } from "../stores/settingsStore";
import { useToastStore } from "../stores/toastStore";
import { useWorkspaceStore } from "../stores/workspaceStore";
import { defaultSettings, SETTINGS_KEYS } from "./defaults";
import { loadConfig, type Persistence } from "./persistence";

function fakeCore(stored: unknown) {
  const writes: string[] = [];
  const vault = new Map<string, string>();
  const invoke = vi.fn(async (name: string, args: Record<string, unknown> = {}) => {
    if (name === "store_read") {
      if (stored instanceof Error) throw stored;
      return stored;
    }
    if (name === "store_write") {
      writes.push(args.json as string);
      return null;
    }
    if (name === "vault_set") {
      vault.set(args.id as string, args.secret as string);
      return null;
    }
    throw { code: "error.fallback", detail: `not implemented: ${name}` };
  }) as never;
  return { invoke, writes, vault };
}

describe("config persistence", () => {
  let persistence: Persistence | null = null;
  beforeEach(() => {
    vi.useFakeTimers();
    useSettingsStore.setState({ settings: defaultSettings() as never });
    useHostStore.getState().replace([], []);
    useLayoutStore.getState().replace([], null);
    useWorkspaceStore.setState(useWorkspaceStore.getInitialState(), true);
  });
  afterEach(() => {
    persistence?.stop();
    persistence = null;
    vi.useRealTimers();
  });

  it("writes nothing until a store changes, then one complete document of version 11", async () => {
    for (const text of ["", "{}"]) {
      const core = fakeCore(text);
      persistence = await loadConfig(core.invoke);
      await vi.advanceTimersByTimeAsync(2000);
      expect(core.writes).toEqual([]);
      useSettingsStore.getState().set("fontSize", 16);
      await vi.advanceTimersByTimeAsync(500);
      expect(core.writes).toHaveLength(1);
      const doc = JSON.parse(core.writes[0]);
      expect(Object.keys(doc)).toEqual(["version", "hosts", "settings", "layouts"]);
      expect(doc.version).toBe(11);
      expect(Object.keys(doc.settings)).toEqual(SETTINGS_KEYS.filter((k) => k !== "dockHeight" && k !== "dockWidth"));
      expect(doc.hosts.localProfiles.map((p: { id: string }) => p.id)).toEqual(["local"]);
      expect(doc.layouts).toEqual({ layouts: [], snapshot: null });
      persistence.stop();
    }
  });

  it("makes ten changes within 400 ms into one write", async () => {
    const core = fakeCore("{}");
    persistence = await loadConfig(core.invoke);
    for (let i = 0; i < 10; i++) {
      if (i > 0) await vi.advanceTimersByTimeAsync(40);
      useSettingsStore.getState().set("fontSize", 10 + i);
    }
    await vi.advanceTimersByTimeAsync(499);
    expect(core.writes).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(core.writes).toHaveLength(1);
    expect(JSON.parse(core.writes[0]).settings.fontSize).toBe(19);
  });

  it("settles a change still waiting for its delay: written at once, resolved once the write ended", async () => {
    const core = fakeCore("{}");
    let finishWrite = () => {};
    const invoke = vi.fn((name: string, args?: Record<string, unknown>) =>
      name === "store_write"
        ? new Promise((resolve) => {
            core.writes.push(args?.json as string);
            finishWrite = () => resolve(null);
          })
        : (core.invoke as (n: string, a?: Record<string, unknown>) => Promise<unknown>)(name, args),
    ) as never;
    persistence = await loadConfig(invoke);
    useSettingsStore.getState().set("fontSize", 21);
    let settled = false;
    const settling = persistence.settle().then(() => (settled = true));
    expect(core.writes.map((w) => JSON.parse(w).settings.fontSize)).toEqual([21]);
    await vi.advanceTimersByTimeAsync(0);
    expect(settled).toBe(false);
    finishWrite();
    await settling;
    // Nothing was left to write later.
    await vi.advanceTimersByTimeAsync(2000);
    expect(core.writes).toHaveLength(1);
  });

  it("drops unknown keys and keeps legacy passwords out of the file", async () => {
    const stored = {
      version: 9,
      settings: {
        someOldKey: 1,
        globalProxyMode: "manual",
        manualProxy: { kind: "http", host: "p", port: 3128, password: "hunter2" },
      },
    };
    const core = fakeCore(JSON.stringify(stored));
    persistence = await loadConfig(core.invoke);
    expect(useSettingsStore.getState().settings.someOldKey).toBe(1);
    const profile = useSettingsStore.getState().settings.proxyProfiles[0];
    expect(core.vault.get(profile.passwordId!)).toBe("hunter2");
    useHostStore.getState().upsertHost({ id: "h", name: "", host: "x", port: 22, username: "u", auth: { type: "agent" }, group: "", tags: [], favorite: false, encoding: "utf-8" });
    await vi.advanceTimersByTimeAsync(500);
    const text = core.writes.at(-1)!;
    expect(text).not.toContain("someOldKey");
    expect(text).not.toContain("hunter2");
    expect(JSON.parse(text).settings.proxyProfiles[0].passwordId).toBe(profile.passwordId);
  });

  it("runs on the defaults when the file cannot be read, and saves again after a failed write", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const core = fakeCore(new Error("disk"));
    persistence = await loadConfig(core.invoke);
    expect(errors).toHaveBeenCalledWith("读取配置失败（使用默认配置）:", expect.any(Error));
    expect(useSettingsStore.getState().settings.fontSize).toBe(14);

    const failing = fakeCore("not json{");
    persistence.stop();
    persistence = await loadConfig(failing.invoke);
    (failing.invoke as unknown as ReturnType<typeof vi.fn>).mockImplementationOnce(async () => {
      throw "store.write_failed";
    });
    useSettingsStore.getState().set("fontSize", 15);
    await vi.advanceTimersByTimeAsync(500);
    expect(errors).toHaveBeenCalledWith("配置持久化失败:", "store.write_failed");
    useSettingsStore.getState().set("fontSize", 16);
    await vi.advanceTimersByTimeAsync(500);
    expect(JSON.parse(failing.writes.at(-1)!).settings.fontSize).toBe(16);
    errors.mockRestore();
  });

  // The core has moved an unparseable file aside (or, from an older core, handed it over as
  // it is): the start-up's own changes must not replace it with the defaults.
  it.each([
    ["moved aside by the core", { unreadable: "expected value at line 1", keptAs: "/data/config.json.corrupt-20261214T220658Z" }],
    ["handed over unparsed", '{"hosts": {"hosts": ['],
  ])("holds every write after a document %s until the user changes something", async (_, reply) => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    useToastStore.setState({ toasts: [] });
    const core = fakeCore(reply);
    persistence = await loadConfig(core.invoke);
    persistence.automatic(() => useSettingsStore.getState().set("language", "en-US"));
    useWorkspaceStore.getState().openTab({ kind: "local", title: "t", status: "connecting", cols: 80, rows: 24 } as never, "t");
    await vi.advanceTimersByTimeAsync(3000);
    expect(useLayoutStore.getState().snapshot).not.toBeNull();
    expect(core.writes).toEqual([]);

    useSettingsStore.getState().set("fontSize", 17);
    await vi.advanceTimersByTimeAsync(500);
    expect(core.writes).toHaveLength(1);
    const written = JSON.parse(core.writes[0]);
    expect(written.settings.fontSize).toBe(17);
    expect(written.layouts.snapshot.tabs).toHaveLength(1);

    if (typeof reply === "object") {
      const notice = useToastStore.getState().toasts.at(-1)!;
      expect(notice.kind).toBe("error");
      expect(notice.duration).toBeNull();
      expect(notice.description).toContain(reply.keptAs);
    }
    errors.mockRestore();
  });
});
