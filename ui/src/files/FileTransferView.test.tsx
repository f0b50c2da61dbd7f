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
    return null as T;
  };

  beforeEach(async () => {
    calls = [];
    for (const store of [useHostStore, useConnectionStore, useModalStore, useToastStore, useTransferStore] as unknown as Array<{ setState(s: unknown, r: true): void; getInitialState(): unknown }>) {
      store.setState(store.getInitialState(), true);
    }
    useFileWorkspace.setState({ lastRemotePaths: {}, history: {}, showHidden: false });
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
});
