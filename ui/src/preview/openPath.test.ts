import "../i18n";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { coreOver, type EventCallback } from "../bridge/core";
import { useFileViewRequestStore } from "../stores/fileViewRequestStore";
import { useHostStore } from "../stores/hostStore";
import { useModalStore } from "../stores/modalStore";
import { useToastStore } from "../stores/toastStore";
import { useViewStore } from "../stores/viewStore";
import { useWorkspaceStore } from "../stores/workspaceStore";
import { openTerminalPath } from "./openPath";
import { openPreviewWith } from "./openPreview";

type Handler = (args: Record<string, unknown>) => unknown;

// A core whose commands the test answers and whose transfer events it sends.
function fakeCore(handlers: Record<string, Handler>) {
  const calls: Array<[string, Record<string, unknown>]> = [];
  const listeners = new Map<string, EventCallback>();
  const core = coreOver(
    async <T,>(name: string, args: Record<string, unknown> = {}) => {
      calls.push([name, args]);
      const handler = handlers[name];
      if (!handler) throw { code: "error.fallback", detail: `unexpected ${name}` };
      return (await handler(args)) as T;
    },
    async (name, callback) => {
      listeners.set(name, callback);
      return () => listeners.delete(name);
    },
  );
  return { core, calls, emit: (name: string, payload: unknown) => listeners.get(name)?.(payload) };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const previewPanes = () => Object.values(useWorkspaceStore.getState().panes).filter((p) => p.kind === "preview");
const toasts = () => useToastStore.getState().toasts.map((t) => [t.kind, t.title, t.description ?? ""]);

describe("opening paths and previews", () => {
  beforeEach(() => {
    useToastStore.setState({ toasts: [] });
    useModalStore.setState({ modals: [] });
    useViewStore.setState({ view: "terminals" });
    useFileViewRequestStore.setState({ request: null });
    useHostStore.setState({ hosts: [{ id: "h1", name: "box" } as never] });
  });
  afterEach(() => useWorkspaceStore.setState({ tabs: [], panes: {} } as never));

  it("a local folder opens the file transfer view there; a file without a provider is revealed", async () => {
    const { core, calls } = fakeCore({
      fs_home: () => "/home/u",
      editor_local_stat: ({ path }) => ({ size: 1, isDir: path === "/home/u/src" }),
      reveal_in_dir: () => null,
    });
    await openTerminalPath(core, { kind: "local" }, "~/src");
    expect(useFileViewRequestStore.getState().request).toEqual({ side: "local", path: "/home/u/src" });
    expect(useViewStore.getState().view).toBe("files");
    await openTerminalPath(core, { kind: "local" }, "/home/u/Makefile");
    expect(calls.at(-1)).toEqual(["reveal_in_dir", { path: "/home/u/Makefile" }]);
  });

  it("a missing local path and a too-large local file are refused with their notices", async () => {
    const { core } = fakeCore({
      editor_local_stat: ({ path }) => {
        if (path === "/gone") throw { code: "error.fallback", detail: "stat failed" };
        return { size: 12 * 1024 * 1024, isDir: false };
      },
    });
    await openTerminalPath(core, { kind: "local" }, "/gone");
    await openTerminalPath(core, { kind: "local" }, "/var/big.log");
    expect(toasts()).toEqual([
      ["error", "路径不存在或无法访问：/gone", ""],
      ["error", "文件过大，无法预览", "「big.log」超过预览大小上限（10 MiB），请先下载到本地再查看。"],
    ]);
    expect(previewPanes()).toEqual([]);
  });

  it("a remote file is downloaded into the scratch folder as a preview, then opened once it ends", async () => {
    const { core, calls, emit } = fakeCore({
      connection_ensure: () => "s1",
      sftp_stat: () => ({ kind: "file", size: 30 }),
      editor_temp_dir: () => "/data/editor-scratch",
      transfer_start: () => "t1",
      transfer_status: () => ({ done: false, error: null }),
    });
    const opening = openTerminalPath(core, { kind: "ssh", hostId: "h1" }, "/srv/README.md");
    await settle();
    const start = calls.find(([name]) => name === "transfer_start")![1];
    expect(start).toMatchObject({ sessionId: "s1", direction: "download", kind: "file", remotePath: "/srv/README.md", presentation: { priority: "preview" } });
    expect(String(start.localPath)).toMatch(/^\/data\/editor-scratch\/preview-.+-README\.md$/);
    expect(toasts()).toEqual([["info", "正在加载预览：README.md…", ""]]);
    expect(previewPanes()).toEqual([]);
    emit("transfer://t1", { transferred: 30, total: 30, done: true });
    await opening;
    expect(toasts()).toEqual([]);
    expect(previewPanes().map((p) => p.preview)).toEqual([
      { localPath: start.localPath, fileName: "README.md", providerId: "builtin.markdown", source: { kind: "remote", hostId: "h1", hostName: "box", remotePath: "/srv/README.md" } },
    ]);
  });

  it("an end reported before the subscription is seen through the status; a failure stays as a notice", async () => {
    const { core } = fakeCore({
      editor_temp_dir: () => "/tmp/s",
      transfer_start: () => "t2",
      transfer_status: () => ({ done: true, error: "permission denied" }),
    });
    await openPreviewWith(core, { source: "remote", path: "/etc/shadow.txt", sessionId: "s9" });
    expect(toasts()).toEqual([["error", "下载 shadow.txt 失败", "permission denied"]]);
    expect(previewPanes()).toEqual([]);
  });

  it("cancelling the notice cancels the transfer and abandons the preview", async () => {
    const { core, calls, emit } = fakeCore({
      editor_temp_dir: () => "/tmp/s",
      transfer_start: () => "t3",
      transfer_status: () => ({ done: false }),
      transfer_cancel: () => null,
    });
    const opening = openPreviewWith(core, { source: "remote", path: "/x/a.csv", sessionId: "s1" });
    await settle();
    useToastStore.getState().toasts[0].onCancel!();
    expect(calls.at(-1)).toEqual(["transfer_cancel", { transferId: "t3" }]);
    emit("transfer://t3", { done: true, error: "cancelled" });
    await opening;
    expect(toasts()).toEqual([]);
    expect(previewPanes()).toEqual([]);
  });

  it("a remote folder opens in the file view; a remote zip asks before downloading", async () => {
    const { core, calls } = fakeCore({
      connection_ensure: () => "s1",
      sftp_stat: ({ path }) => (path === "/srv/logs" ? { kind: "dir", size: 0 } : { kind: "file", size: 5 }),
    });
    await openTerminalPath(core, { kind: "ssh", hostId: "h1" }, "/srv/logs");
    expect(useFileViewRequestStore.getState().request).toEqual({ side: "remote", hostId: "h1", path: "/srv/logs" });
    const asking = openTerminalPath(core, { kind: "ssh", hostId: "h1" }, "/srv/site.zip");
    await settle();
    const modal = useModalStore.getState().modals[0];
    expect(modal.title).toBe("下载文件");
    useModalStore.getState().close(modal.id, null);
    await asking;
    expect(calls.some(([name]) => name === "sftp_download")).toBe(false);
  });

  it("an SSH pane without a usable file session says so", async () => {
    const { core } = fakeCore({ connection_ensure: () => Promise.reject({ code: "ssh.connect_failed_or_timeout" }) });
    await openTerminalPath(core, { kind: "ssh", hostId: "h1" }, "/x");
    await openTerminalPath(core, { kind: "ssh" }, "/x");
    expect(toasts().map((t) => t[1])).toEqual(["无法建立文件传输会话", "无法建立文件传输会话"]);
  });
});
