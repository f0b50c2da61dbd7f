import { beforeEach, describe, expect, it } from "vitest";

import type { HostProfile, SavedLayout } from "../config/defaults";
import { useHostStore } from "../stores/hostStore";
import { useLayoutStore } from "../stores/layoutStore";
import { useToastStore } from "../stores/toastStore";
import { emptyWorkspace, useWorkspaceStore } from "../stores/workspaceStore";
import { coreOver } from "../bridge/core";
import { PaneBackends } from "./paneBackends";
import * as tabs from "./tabs";
import { WorkspaceOps } from "./tabs";

const host = (id: string): HostProfile => ({ id, name: id, host: `${id}.lan`, port: 22, username: "u", auth: { type: "agent" }, group: "", tags: [], favorite: false, encoding: "utf-8" });

// A core that records every call; the mirror settles only when the test lets it.
let calls: Array<[string, Record<string, unknown> | undefined]>;
let releaseMirror: () => void;
let ops: WorkspaceOps & typeof tabs;
beforeEach(() => {
  calls = [];
  useWorkspaceStore.getState().adopt(emptyWorkspace());
  useHostStore.getState().replace([host("h1"), host("h2")], []);
  useLayoutStore.getState().replace([], null);
  useToastStore.setState({ toasts: [] });
  const invoke = async <T,>(name: string, args?: Record<string, unknown>) => {
    calls.push([name, args]);
    if (name === "recorder_stop") return { bytesWritten: 42, path: "/tmp/r.log" } as T;
    if (name === "connection_quick_secret" && args?.secret === "refused") throw { code: "ssh.password_missing_in_vault" };
    return null as T;
  };
  const mirror = new Promise<void>((r) => (releaseMirror = r));
  const workspace = new WorkspaceOps({
    core: coreOver(invoke),
    backends: new PaneBackends(invoke),
    mirrorSettled: () => mirror,
    closeThrough: (_, change) => change(),
  });
  // The store-only operations and the ones reaching the core, side by side as the views use them.
  ops = Object.assign(Object.create(workspace), tabs);
});
const names = () => calls.map(([n]) => n);
const toasts = () => useToastStore.getState().toasts.map((t) => t.title);

describe("closing", () => {
  it("a tab stops and forgets its recorders, kills local backends and reports the bytes", async () => {
    const { tabId, paneId } = ops.openLocalTab();
    useWorkspaceStore.getState().setPaneBackend(paneId, "pty-1");
    useWorkspaceStore.getState().setPaneRecorder(paneId, "rec-1", "/tmp/r.log");
    const second = useWorkspaceStore.getState().splitPane(tabId, paneId, "row");
    useWorkspaceStore.getState().setPaneBackend(second, "pty-2");
    await ops.closeTab(tabId);
    expect(calls).toEqual([
      ["recorder_stop", { recorderId: "rec-1" }],
      ["pty_kill", { ptyId: "pty-1" }],
      ["pty_kill", { ptyId: "pty-2" }],
      ["recorder_forget", { recorderId: "rec-1" }],
    ]);
    expect(toasts()).toEqual(["录制已停止（42 字节）— /tmp/r.log"]);
    expect(useWorkspaceStore.getState().tabs).toEqual([]);
  });

  it("a single pane leaves its recorder running", async () => {
    const { tabId, paneId } = ops.openLocalTab();
    const second = useWorkspaceStore.getState().splitPane(tabId, paneId, "row");
    useWorkspaceStore.getState().setPaneRecorder(second, "rec-2", "/tmp/x");
    await ops.closePane(tabId, second);
    expect(names()).not.toContain("recorder_stop");
    expect(useWorkspaceStore.getState().tabs[0].root).toEqual({ type: "leaf", paneId });
  });
});

describe("quick connect", () => {
  it("reports a refused password by the error's sentence and opens nothing", async () => {
    expect(await ops.openQuickConnect({ username: "root", host: "h", port: 22 }, "refused")).toBeNull();
    expect(useToastStore.getState().toasts.map((t) => t.description)).toEqual(["密码未保存在保险箱中，请在会话配置中重新设置"]);
  });

  it("keeps the password in the core's memory and forgets the host once its last tab closes", async () => {
    const tabId = await ops.openQuickConnect({ username: "root", host: "fe80::1", port: 2222 }, "pw");
    const ws = useWorkspaceStore.getState();
    const [hostId] = Object.keys(ws.quickConnectHosts);
    expect(hostId).toMatch(/^quick-/);
    expect(calls).toEqual([["connection_quick_secret", { id: `${hostId}:password`, secret: "pw" }]]);
    expect(ws.quickConnectHosts[hostId]).toMatchObject({ name: "root@[fe80::1]:2222", port: 2222, auth: { type: "password", passwordId: `${hostId}:password` } });
    const pane = Object.values(ws.panes)[0];
    expect(pane).toMatchObject({ kind: "ssh", hostId, title: "root@[fe80::1]:2222" });

    // A second pane of the same host keeps it alive when the first goes.
    const second = useWorkspaceStore.getState().splitPane(tabId!, pane.id, "row");
    await ops.closePane(tabId!, pane.id);
    expect(names()).not.toContain("connection_disconnect");

    const closing = ops.closeTab(tabId!);
    await Promise.resolve();
    expect(names()).not.toContain("connection_disconnect"); // waits for the mirror first
    releaseMirror();
    await closing;
    expect(calls.at(-1)).toEqual(["connection_disconnect", { hostId }]);
    expect(useWorkspaceStore.getState().quickConnectHosts).toEqual({});
    expect(second).not.toBe("");
  });

  it("closing a saved host's tab never disconnects it", async () => {
    const { tabId } = ops.openSshTab("h1")!;
    releaseMirror();
    await ops.closeTab(tabId);
    expect(calls).toEqual([]);
  });
});

describe("deleting a saved host", () => {
  it("closes its panes in the core, disconnects, closes their tabs, and drops it with its layouts", async () => {
    const a = ops.openSshTab("h1")!;
    const other = ops.openSshTab("h2")!;
    const b = ops.openLocalTab();
    const bPane = useWorkspaceStore.getState().splitPane(b.tabId, b.paneId, "row", { kind: "ssh", hostId: "h1", hostName: "h1" });
    const layout = (id: string, hostIds: string[]): SavedLayout => ({ id, name: id, createdAt: 0, updatedAt: 0, root: { type: "leaf", source: { kind: "local" } }, hostIds });
    useLayoutStore.getState().replace([layout("l1", ["h1"]), layout("l2", ["h2"])], null);
    await ops.deleteSavedHost("h1", { removeLayouts: true });
    expect(calls).toEqual([
      ["connection_close_pane", { paneId: a.paneId }],
      ["connection_close_pane", { paneId: bPane }],
      ["connection_disconnect", { hostId: "h1" }],
    ]);
    expect(useWorkspaceStore.getState().tabs.map((t) => t.id)).toEqual([other.tabId]);
    expect(useHostStore.getState().hosts.map((h) => h.id)).toEqual(["h2"]);
    expect(useLayoutStore.getState().layouts.map((l) => l.id)).toEqual(["l2"]);
  });
});

describe("saved layouts", () => {
  it("save a tab and open it again, skipping deleted hosts, or refuse when nothing is left", () => {
    const { tabId, paneId } = ops.openSshTab("h1")!;
    useWorkspaceStore.getState().splitPane(tabId, paneId, "column", { kind: "ssh", hostId: "h2", hostName: "h2" });
    const layout = ops.saveTabAsLayout(tabId, " Pair ")!;
    expect(layout).toMatchObject({ name: "Pair", hostIds: ["h1", "h2"], root: { type: "split", direction: "column" } });

    useHostStore.getState().removeHost("h2");
    const opened = ops.openSavedLayout(layout)!;
    const tab = useWorkspaceStore.getState().tabs.find((t) => t.id === opened)!;
    expect(tab.root.type).toBe("leaf");
    expect(toasts()).toEqual(["已跳过 1 个 pane（主机不存在）"]);

    useHostStore.getState().removeHost("h1");
    expect(ops.openSavedLayout(layout)).toBeNull();
    expect(toasts().at(-1)).toBe("布局内所有 pane 引用了已被删除的主机，无法应用");
  });
});
