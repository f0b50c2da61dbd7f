import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import "../i18n";
import { savedHost } from "../connections/testHosts";
import { withServices } from "../services/services.testSupport";
import { useHostStore } from "../stores/hostStore";
import { useTransferStore } from "../stores/liveStores";
import { useSettingsStore } from "../stores/settingsStore";
import { TransferDock } from "./TransferDock";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const $ = (selector: string) => document.querySelector<HTMLElement>(selector);
const flush = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));
// Waits through the chains of awaited commands a click starts.
const until = async (condition: () => boolean) => {
  for (let i = 0; i < 50 && !condition(); i++) await flush();
  expect(condition()).toBe(true);
};
const click = async (selector: string) => {
  const target = $(selector);
  if (!target) throw new Error(`no ${selector}`);
  await act(async () => void target.click());
  await flush();
  await flush();
};

const FOLDER = { id: "agg", managed: true, kind: "dir", direction: "download", fileName: "site", hostId: "web", hostName: "web", taskId: "agg", localPath: "/home/me/site", remotePath: "/srv/site", done: true, error: "2 files failed", detailCount: 3 };
const RESULTS = [
  { path: "/srv/site/a.txt", target: "/home/me/site/a.txt", outcome: "failed", message: "permission denied" },
  { path: "/srv/site/b.txt", target: "/home/me/site/b.txt", outcome: "skipped", message: "conflict decision" },
  { path: "/srv/site/c.txt", target: "/home/me/site/c.txt", outcome: "failed", message: "no space" },
];

describe("the transfer dock's results of a folder transfer", () => {
  let root: Root;
  let container: HTMLElement;
  let calls: Array<[string, Record<string, unknown>]>;

  beforeEach(async () => {
    calls = [];
    for (const store of [useHostStore, useTransferStore] as unknown as Array<{ setState(s: unknown, r: true): void; getInitialState(): unknown }>) store.setState(store.getInitialState(), true);
    useHostStore.getState().replace([savedHost("web")], []);
    useSettingsStore.getState().set("dockCollapsed", true);
    const answer = async <T,>(name: string, args: Record<string, unknown> = {}): Promise<T> => {
      calls.push([name, args]);
      if (name === "transfer_results") return (args.transferId === "agg" ? RESULTS : []) as T;
      if (name === "connection_session") return "s2" as T;
      if (name === "sftp_stat") return { kind: "file" } as T;
      if (name === "transfer_start") return "tr-new" as T;
      return null as T;
    };
    container = document.body.appendChild(document.createElement("div"));
    root = createRoot(container);
    act(() => root.render(withServices(<TransferDock />, answer)));
    act(() => void useTransferStore.getState().apply({ ...FOLDER, revision: 1 }));
    await flush();
  });
  afterEach(() => {
    act(() => root.unmount());
    container.remove();
  });

  it("tells a file skipped at a conflict from a copied one", async () => {
    const file = { managed: true, kind: "file", direction: "upload", hostName: "web", done: true, transferred: 9, total: 9, detailCount: 1, revision: 1 };
    act(() => {
      useTransferStore.getState().apply({ ...file, id: "kept", fileName: "kept.txt", skippedPaths: 1 });
      useTransferStore.getState().apply({ ...file, id: "sent", fileName: "sent.txt", skippedPaths: 0, detailCount: 0 });
    });
    await flush();
    const rowOf = (id: string) => $(`[data-transfer-id="${id}"]`)!;
    expect([rowOf("kept").dataset.state, rowOf("kept").querySelector(".transfer-progress")!.textContent, rowOf("kept").querySelector("progress")!.value]).toEqual(["skipped", "已跳过", 0]);
    expect([rowOf("sent").dataset.state, rowOf("sent").querySelector(".transfer-progress")!.textContent, rowOf("sent").querySelector("progress")!.value]).toEqual(["done", "9 B / 9 B", 100]);
  });

  it("lists each path's outcome, retries one failed file in the task and then retries the failed parts", async () => {
    await click('[data-task-id="agg"] [data-action="results"]');
    await until(() => document.querySelectorAll(".transfer-result").length === 3);
    const outcomes = () => [...document.querySelectorAll<HTMLElement>(".transfer-result")].map((r) => [r.dataset.resultPath, r.dataset.outcome, !!r.querySelector('[data-action="retry-path"]')]);
    expect(outcomes()).toEqual([
      ["/srv/site/a.txt", "failed", true],
      ["/srv/site/b.txt", "skipped", false],
      ["/srv/site/c.txt", "failed", true],
    ]);
    expect($('[data-result-path="/srv/site/a.txt"]')!.textContent).toContain("permission denied");

    await click('[data-result-path="/srv/site/a.txt"] [data-action="retry-path"]');
    await until(() => calls.some(([n]) => n === "transfer_start"));
    expect(calls.filter(([n]) => n === "transfer_start")).toEqual([
      ["transfer_start", expect.objectContaining({ sessionId: "s2", direction: "download", kind: "file", localPath: "/home/me/site/a.txt", remotePath: "/srv/site/a.txt", presentation: expect.objectContaining({ taskId: "agg", parentId: "agg" }) })],
    ]);
    // Until the core reports the new transfer, the path cannot be started twice.
    expect($('[data-result-path="/srv/site/a.txt"] [data-action="retry-path"]')!.hasAttribute("disabled")).toBe(true);

    act(() => void useTransferStore.getState().apply({ id: "tr-new", managed: true, revision: 1, kind: "file", direction: "download", fileName: "a.txt", taskId: "agg", parentId: "agg", localPath: "/home/me/site/a.txt", remotePath: "/srv/site/a.txt", transferred: 0, total: 9 }));
    await flush();
    expect($('[data-result-path="/srv/site/a.txt"] [data-retry-state]')!.dataset.retryState).toBe("running");
    expect($('[data-task-id="agg"] [data-transfer-id="tr-new"]')).not.toBeNull();

    // The failed parts are the folder transfer alone: the file started again still runs.
    await click('[data-task-id="agg"] [data-action="retry-failed"]');
    expect(calls.filter(([n]) => n === "transfer_retry")).toEqual([["transfer_retry", { transferId: "agg" }]]);
    await click('[data-task-id="agg"] [data-action="task-pause"]');
    expect(calls.filter(([n]) => n === "transfer_pause")).toEqual([["transfer_pause", { transferId: "tr-new" }]]);
  });
});
