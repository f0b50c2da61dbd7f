import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import "../i18n";
import { ModalHost } from "../components/ModalHost";
import { MenuHost } from "../components/workspace/PopupMenu";
import { savedHost } from "../connections/testHosts";
import { withServices } from "../services/services.testSupport";
import { useHostStore } from "../stores/hostStore";
import { useFileViewRequestStore } from "../stores/fileViewRequestStore";
import { useConnectionStore, useTransferStore } from "../stores/liveStores";
import { useModalStore } from "../stores/modalStore";
import { useSettingsStore } from "../stores/settingsStore";
import { useToastStore } from "../stores/toastStore";
import { FileTransferView } from "./FileTransferView";
import { useFileWorkspace } from "./fileWorkspaceStore";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const $ = <T extends Element = HTMLElement>(selector: string) => document.querySelector<T>(selector);
const flush = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));
const fire = async (selector: string, event: Event) => {
  const target = $(selector);
  if (!target) throw new Error(`no ${selector}`);
  await act(async () => void target.dispatchEvent(event));
  await flush();
};
const modalButton = (label: string) => [...document.querySelectorAll<HTMLElement>(".modal .modal-buttons button")].find((b) => b.textContent === label) ?? null;

const LISTINGS: Record<string, unknown[]> = {
  "/home/me": [
    { name: "notes.txt", path: "/home/me/notes.txt", kind: "file", size: 12 },
    { name: "src", path: "/home/me/src", kind: "dir", size: 0 },
    { name: "zeta.log", path: "/home/me/zeta.log", kind: "file", size: 1 },
  ],
  "/": [{ name: "srv", path: "/srv", kind: "dir", size: 0 }],
  "/srv": [{ name: "dump.sql", path: "/srv/dump.sql", kind: "file", size: 4096 }],
};

describe("the file transfer view", () => {
  let root: Root;
  let container: HTMLElement;
  let calls: Array<[string, Record<string, unknown>]>;

  const answer = async <T,>(name: string, args: Record<string, unknown> = {}): Promise<T> => {
    calls.push([name, args]);
    if (name === "fs_home") return "/home/me" as T;
    if (name === "fs_list" || name === "sftp_list") {
      const listing = LISTINGS[String(args.path)];
      if (!listing) throw "no such file";
      return listing as T;
    }
    if (name === "transfer_start") return `tr-${calls.length}` as T;
    if (name === "pick_local_dir") return picked as T;
    if (name === "sftp_stat") {
      const entry = LISTINGS["/srv"].find((e) => (e as { path: string }).path === args.path);
      if (!entry) throw "no such file";
      return { ...(entry as object), modified: 5 } as T;
    }
    if (name === "editor_temp_dir") return "/scratch" as T;
    if (name === "sftp_download" || name === "sftp_upload") return `${name}-${calls.length}` as T;
    if (name === "transfer_status") return { done: true } as T;
    if (name === "editor_local_stat") return { revision: localRevision, size: 6 } as T;
    if (name === "editor_local_read_text") return "hello" as T;
    if (name === "editor_local_write_text") localRevision = `written ${String(args.content)}`;
    return null as T;
  };
  let picked: string | null;
  let localRevision: string;
  const sent = (name: string) => calls.filter(([n]) => n === name).map(([, a]) => a);
  // Waits through the chains of awaited commands a step starts.
  const until = async (condition: () => boolean) => {
    for (let i = 0; i < 50 && !condition(); i++) await flush();
    expect(condition()).toBe(true);
  };
  const menuAction = async (row: string, action: string) => {
    await fire(row, new MouseEvent("contextmenu", { bubbles: true }));
    await fire(`.popup-menu [data-action="${action}"]`, new MouseEvent("click", { bubbles: true }));
  };

  beforeEach(async () => {
    calls = [];
    picked = null;
    localRevision = "r1";
    for (const store of [useHostStore, useConnectionStore, useModalStore, useToastStore, useTransferStore] as unknown as Array<{ setState(s: unknown, r: true): void; getInitialState(): unknown }>) {
      store.setState(store.getInitialState(), true);
    }
    useFileWorkspace.setState({ lastRemotePaths: {}, history: {}, showHidden: false, drafts: [] });
    useSettingsStore.getState().set("editorCommand", null);
    useHostStore.getState().replace([savedHost("web")], []);
    useConnectionStore.getState().apply("web", { hostId: "web", revision: 1, file: { status: "online", sessionId: "s1" } });
    container = document.body.appendChild(document.createElement("div"));
    root = createRoot(container);
    act(() => root.render(withServices(<><FileTransferView /><MenuHost /><ModalHost /></>, answer)));
    await flush();
    await flush();
  });
  afterEach(() => {
    act(() => root.unmount());
    container.remove();
  });

  it("shows the folder another view asked for, once", async () => {
    act(() => root.unmount());
    useFileViewRequestStore.getState().ask({ side: "remote", hostId: "web", path: "/srv" });
    root = createRoot(container);
    act(() => root.render(withServices(<FileTransferView />, answer)));
    await flush();
    await flush();
    expect($('[data-file-pane="remote"]')!.dataset.folder).toBe("/srv");
    expect(useFileViewRequestStore.getState().request).toBeNull();
  });

  it("shows both panes, enters a remote folder and downloads a file by double-click into the local folder", async () => {
    expect($('[data-file-pane="local"]')!.dataset.folder).toBe("/home/me");
    expect($('[data-file-pane="remote"]')!.dataset.folder).toBe("/");
    await fire('[data-file-pane="remote"] [data-path="/srv"]', new MouseEvent("dblclick", { bubbles: true }));
    expect($('[data-file-pane="remote"]')!.dataset.folder).toBe("/srv");
    await fire('[data-file-pane="remote"] [data-path="/srv/dump.sql"]', new MouseEvent("dblclick", { bubbles: true }));
    const start = calls.find(([n]) => n === "transfer_start")![1];
    expect(start).toMatchObject({ sessionId: "s1", direction: "download", kind: "file", localPath: "/home/me/dump.sql", remotePath: "/srv/dump.sql", presentation: { hostId: "web", hostName: "web" } });
    expect((start.presentation as { taskId: string }).taskId).toBeTruthy();
  });

  it("uploads a local file leaving the kind to the core, and shows the core's record in the dock", async () => {
    await fire('[data-file-pane="local"] [data-path="/home/me/notes.txt"]', new MouseEvent("dblclick", { bubbles: true }));
    expect(calls.find(([n]) => n === "transfer_start")![1]).toMatchObject({ direction: "upload", kind: null, localPath: "/home/me/notes.txt", remotePath: "/notes.txt" });
    act(() => void useTransferStore.getState().apply({ id: "tr-9", managed: true, revision: 1, fileName: "notes.txt", direction: "upload", transferred: 4, total: 12, running: true }));
    await flush();
    expect(useSettingsStore.getState().settings.dockCollapsed).toBe(false);
    expect($('.transfer-dock [data-transfer-id="tr-9"]')!.dataset.state).toBe("running");
    await fire('.transfer-dock [data-transfer-id="tr-9"] [data-action="pause"]', new MouseEvent("click", { bubbles: true }));
    expect(calls.at(-1)).toEqual(["transfer_pause", { transferId: "tr-9" }]);
  });

  it("sorts by a header click with folders kept first and jumps by typed letters", async () => {
    const names = () => [...document.querySelectorAll<HTMLElement>('[data-file-pane="local"] [data-path]')].map((r) => r.dataset.path);
    expect(names()).toEqual(["/home/me/src", "/home/me/notes.txt", "/home/me/zeta.log"]);
    await fire('[data-file-pane="local"] [data-sort-key="name"]', new MouseEvent("click", { bubbles: true }));
    expect(names()).toEqual(["/home/me/src", "/home/me/zeta.log", "/home/me/notes.txt"]);
    await fire('[data-file-pane="local"]', new KeyboardEvent("keydown", { key: "n", bubbles: true }));
    expect($('[data-file-pane="local"] [data-path="/home/me/notes.txt"]')!.getAttribute("aria-selected")).toBe("true");
  });

  it("deletes the selection after the danger question through one file operation", async () => {
    await fire('[data-file-pane="remote"] [data-path="/srv"]', new MouseEvent("click", { bubbles: true }));
    await fire('[data-file-pane="remote"]', new KeyboardEvent("keydown", { key: "Delete", bubbles: true }));
    expect($(".modal-title")!.textContent).toBe("确定删除选中的 1 个项目？");
    expect($(".modal-body")!.textContent).toBe("「srv」");
    await act(async () => modalButton("删除")!.click());
    await flush();
    const request = calls.find(([n]) => n === "file_operation")![1].request;
    expect(request).toMatchObject({ sessionId: "s1", action: "delete", paths: ["/srv"], recursive: false });
  });

  it("opens a typed folder from the path field", async () => {
    const field = $<HTMLInputElement>('[data-file-pane="remote"] input[name="path"]')!;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, "/srv");
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await fire('[data-file-pane="remote"] input[name="path"]', new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    expect($('[data-file-pane="remote"]')!.dataset.folder).toBe("/srv");
  });

  it("downloads the selection into a folder picked in the system dialog, and nothing when it is dismissed", async () => {
    await fire('[data-file-pane="remote"] [data-path="/srv"]', new MouseEvent("dblclick", { bubbles: true }));
    await menuAction('[data-file-pane="remote"] [data-path="/srv/dump.sql"]', "download-to");
    expect(sent("pick_local_dir")).toHaveLength(1);
    expect(sent("transfer_start")).toHaveLength(0);
    picked = "/mnt/usb";
    await menuAction('[data-file-pane="remote"] [data-path="/srv/dump.sql"]', "download-to");
    await until(() => sent("transfer_start").length === 1);
    expect(sent("transfer_start")[0]).toMatchObject({ direction: "download", kind: "file", localPath: "/mnt/usb/dump.sql", remotePath: "/srv/dump.sql" });
    await menuAction('[data-file-pane="remote"] [data-path="/srv/dump.sql"]', "upload-folder");
    await until(() => sent("transfer_start").length === 2);
    expect(sent("transfer_start")[1]).toMatchObject({ direction: "upload", localPath: "/mnt/usb", remotePath: "/srv/usb" });
  });

  it("selects the rows a rectangle drawn from the empty space covers", async () => {
    const list = '[data-file-pane="local"] .file-list';
    // Rows are 32 px high under a 32 px header; the list sits at the page's top, 600 px high.
    $(list)!.getBoundingClientRect = () => ({ top: 0, bottom: 600, left: 0, right: 400, width: 400, height: 600, x: 0, y: 0, toJSON: () => ({}) });
    await fire(list, new MouseEvent("mousedown", { bubbles: true, button: 0, clientX: 5, clientY: 40 }));
    await act(async () => void window.dispatchEvent(new MouseEvent("mousemove", { clientX: 60, clientY: 70 })));
    expect($(".file-select-rect")).not.toBeNull();
    await act(async () => void window.dispatchEvent(new MouseEvent("mouseup", {})));
    const selected = [...document.querySelectorAll<HTMLElement>('[data-file-pane="local"] [aria-selected="true"]')].map((r) => r.dataset.path);
    expect(selected).toEqual(["/home/me/src", "/home/me/notes.txt"]);
    expect($(".file-select-rect")).toBeNull();
  });

  it("edits a remote text file in the built-in editor: the typed text goes to the copy and a save uploads it", async () => {
    await fire('[data-file-pane="remote"] [data-path="/srv"]', new MouseEvent("dblclick", { bubbles: true }));
    await menuAction('[data-file-pane="remote"] [data-path="/srv/dump.sql"]', "edit");
    await until(() => $<HTMLTextAreaElement>(".edit-copy-editor textarea")?.value === "hello");
    const [download] = sent("sftp_download");
    expect(download).toMatchObject({ sessionId: "s1", remotePath: "/srv/dump.sql" });
    expect(String(download.localPath)).toMatch(/^\/scratch\/.+__dump\.sql$/);
    const text = $<HTMLTextAreaElement>(".edit-copy-editor textarea")!;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(text, "hello!");
      text.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await fire(".edit-copy-editor", new KeyboardEvent("keydown", { key: "s", ctrlKey: true, bubbles: true }));
    await until(() => sent("sftp_upload").length === 1);
    expect(sent("editor_local_write_text")).toEqual([{ path: download.localPath, content: "hello!" }]);
    expect(sent("sftp_upload")[0]).toMatchObject({ sessionId: "s1", remotePath: "/srv/dump.sql" });
    await until(() => useFileWorkspace.getState().drafts[0]?.savedRevision === "written hello!");
  });

  it("refuses a file past the built-in editor's limit unless an external editor is set", async () => {
    act(() => useSettingsStore.getState().set("editorCommand", null));
    LISTINGS["/srv"].push({ name: "big.log", path: "/srv/big.log", kind: "file", size: 3 * 1024 * 1024 });
    try {
      await fire('[data-file-pane="remote"] [data-path="/srv"]', new MouseEvent("dblclick", { bubbles: true }));
      await menuAction('[data-file-pane="remote"] [data-path="/srv/big.log"]', "edit");
      expect(useToastStore.getState().toasts.map((n) => n.description)).toContain("当前 3 MB，内置编辑器最多支持 2 MB；请下载到本机或用外部编辑器。");
      expect(sent("sftp_download")).toHaveLength(0);
      act(() => useSettingsStore.getState().set("editorCommand", "gedit {path}"));
      await menuAction('[data-file-pane="remote"] [data-path="/srv/big.log"]', "edit");
      await until(() => sent("editor_open_with").length === 1);
      expect(sent("editor_open_with")[0]).toMatchObject({ command: "gedit {path}", path: expect.stringMatching(/__big\.log$/) });
    } finally {
      LISTINGS["/srv"].pop();
    }
  });
});
