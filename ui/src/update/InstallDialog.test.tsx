import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import "../i18n";
import { coreOver, type EventCallback } from "../bridge/core";
import { ServicesProvider } from "../services/ServicesContext";
import { createServices } from "../services/services";
import { useToastStore } from "../stores/toastStore";
import { UpdateInstallDialog } from "./InstallDialog";
import { useUpdateDialogStore } from "./updateDialogStore";
import { renderNotes } from "./ReleaseNotes";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const settle = () =>
  act(async () => {
    for (let i = 0; i < 6; i++) await Promise.resolve();
  });
const text = (selector: string) => document.querySelector(selector)?.textContent ?? null;
const buttons = () => [...document.querySelectorAll<HTMLButtonElement>(".update-install-dialog button")].map((b) => b.textContent);
const press = async (label: string) => {
  const target = [...document.querySelectorAll<HTMLButtonElement>(".update-install-dialog button")].find((b) => b.textContent === label)!;
  act(() => target.click());
  await settle();
};

describe("the install dialog", () => {
  let root: Root;
  let listeners: Map<string, EventCallback>;
  let invoked: Array<[string, unknown]>;
  let installFails: boolean;

  beforeEach(async () => {
    listeners = new Map();
    invoked = [];
    installFails = false;
    useToastStore.setState({ toasts: [] });
    const core = coreOver(
      async <T,>(name: string, args?: Record<string, unknown>) => {
        invoked.push([name, args]);
        if (name === "update_download_and_install" && installFails) throw { code: "error.fallback", detail: "busy" };
        return null as T;
      },
      async (name, callback) => {
        listeners.set(name, callback);
        return () => listeners.delete(name);
      },
    );
    const container = document.createElement("div");
    document.body.appendChild(container);
    root = createRoot(container);
    act(() => root.render(<ServicesProvider services={createServices(core)}>{<UpdateInstallDialog />}</ServicesProvider>));
    act(() => useUpdateDialogStore.getState().open({ version: "0.9.0", currentVersion: "0.8.1", pubDate: null, notes: null }));
    await settle();
  });
  afterEach(() => {
    act(() => root.unmount());
    useUpdateDialogStore.getState().close();
    document.body.innerHTML = "";
  });

  const emit = async (suffix: "progress" | "done", payload: unknown) => {
    const name = [...listeners.keys()].find((n) => n.endsWith(`/${suffix}`))!;
    act(() => listeners.get(name)!(payload));
    await settle();
  };

  it("subscribes before it starts, then shows progress with and without a total and the end", async () => {
    expect(text(".modal-title")).toBe("更新到 v0.9.0");
    expect(buttons()).toEqual(["稍后", "立即下载并安装"]);
    await press("立即下载并安装");
    const [name, args] = invoked.find(([n]) => n === "update_download_and_install")!;
    expect(name).toBe("update_download_and_install");
    const opId = (args as { opId: string }).opId;
    expect(opId).toMatch(/^upd-/);
    expect([...listeners.keys()].sort()).toEqual([`update://${opId}/done`, `update://${opId}/progress`]);
    expect(buttons()).toEqual([]);

    await emit("progress", { bytesCompleted: 512, bytesTotal: 2048 });
    expect(text(".update-progress p")).toBe("正在下载 25%（512 / 2048 字节）");
    expect(document.querySelector("progress")?.getAttribute("value")).toBe("25");
    await emit("progress", { bytesCompleted: 700, bytesTotal: null });
    expect(text(".update-progress p")).toBe("正在下载… 700 字节");
    expect(document.querySelector("progress")?.hasAttribute("value")).toBe(false);

    await emit("done", { ok: false, error: "error.fallback: download_and_install failed: bad signature" });
    expect(text(".update-done")).toBe("安装失败：bad signature");
    expect(buttons()).toEqual(["关闭"]);
    await press("关闭");
    expect(document.querySelector(".update-install-dialog")).toBeNull();
    expect(listeners.size).toBe(0);
  });

  it("shows a failed start as a check failure and offers the buttons again", async () => {
    installFails = true;
    await press("立即下载并安装");
    expect(useToastStore.getState().toasts.map((t) => [t.kind, t.title, t.duration])).toEqual([["error", "检查失败", 5000]]);
    expect(buttons()).toEqual(["稍后", "立即下载并安装"]);
    expect(listeners.size).toBe(0);
  });
});

describe("release notes", () => {
  it("keeps the Markdown's text and links and drops scripts and handlers", () => {
    const html = renderNotes('**Fast** [site](https://example.com) <img src=x onerror="alert(1)"> <script>alert(2)</script> [bad](javascript:alert(3))');
    expect(html).toContain("<strong>Fast</strong>");
    expect(html).toContain('<a href="https://example.com">site</a>');
    expect(html).not.toMatch(/script|onerror|img|javascript:/);
  });
});
