import { act } from "react";
import "../../i18n";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { defaultSettings } from "../../config/defaults";
import { withServices } from "../../services/services.testSupport";
import { useSettingsStore, type SettingsState } from "../../stores/settingsStore";
import { useToastStore } from "../../stores/toastStore";
import { useFileWorkspace } from "../../files/fileWorkspaceStore";
import FilesPage from "./FilesPage";
import { limitsAfterTyping, type Limits } from "./limitsFields";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const IN_FORCE: Limits = { globalConcurrency: 4, hostConcurrency: 2, bytesPerSecond: 0, hostBytesPerSecond: 1024 * 1024 };

describe("limit fields", () => {
  it.each([
    ["bytesPerSecond", "2048", { bytesPerSecond: 2_097_152 }],
    ["globalConcurrency", "40", { globalConcurrency: 32 }],
    ["hostConcurrency", "0", { hostConcurrency: 1 }],
    ["hostConcurrency", "2.6", { hostConcurrency: 3 }],
    ["bytesPerSecond", "-5", null], // raised to 0, which is in force
    ["globalConcurrency", "abc", { globalConcurrency: 1 }], // no number counts as 0, then the bound
    ["hostBytesPerSecond", "1024", null], // the value in force
    ["globalConcurrency", "   ", null],
  ] as const)("%s typed %j", (field, typed, change) => {
    expect(limitsAfterTyping(IN_FORCE, field, typed)).toEqual(change === null ? null : { ...IN_FORCE, ...change });
  });
});

describe("files page", () => {
  let root: Root;
  let host: HTMLElement;
  let calls: Array<[string, unknown]>;
  let replyLimits: (args: Record<string, unknown>) => Promise<unknown>;
  let watchCalls: Array<Record<string, unknown>>;
  let replyWatch: (args: Record<string, unknown>) => Promise<unknown>;
  const input = (name: string) => host.querySelector<HTMLInputElement>(`input[name=${name}]`)!;
  const flush = () => act(async () => {});
  const type = async (name: string, text: string) => {
    const field = input(name);
    await act(async () => {
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      setter.call(field, text);
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await act(async () => {
      field.focus();
      field.blur();
    });
  };

  beforeEach(() => {
    useSettingsStore.setState({ settings: defaultSettings() as SettingsState });
    host = document.body.appendChild(document.createElement("div"));
    root = createRoot(host);
    calls = [];
    replyLimits = async (args) => (args.limits ?? IN_FORCE) as Limits;
    watchCalls = [];
    replyWatch = async (args) => args.enabled ?? true;
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
  });

  const render = async () => {
    const invoke = async <T,>(name: string, args?: Record<string, unknown>) => {
      if (name === "sync_remote_watch") {
        watchCalls.push(args ?? {});
        return (await replyWatch(args ?? {})) as T;
      }
      calls.push([name, args]);
      return (await replyLimits(args ?? {})) as T;
    };
    act(() => root.render(withServices(<FilesPage />, invoke)));
    await flush();
  };

  it("shows the limits the core replies, sends a changed field and keeps the reply", async () => {
    await render();
    expect(calls).toEqual([["transfer_limits", { limits: null }]]);
    expect(input("hostBytesPerSecond").value).toBe("1024");
    await type("bytesPerSecond", "2048");
    expect(calls[1]).toEqual(["transfer_limits", { limits: { ...IN_FORCE, bytesPerSecond: 2_097_152 } }]);
    expect(input("bytesPerSecond").value).toBe("2048");
    // Clearing a field sends nothing and shows the value in force again.
    await type("globalConcurrency", "");
    expect(calls).toHaveLength(2);
    expect(input("globalConcurrency").value).toBe("4");
  });

  it("a refused change shows the error and keeps the shown limits", async () => {
    await render();
    replyLimits = async () => {
      throw { code: "error.fallback", detail: "limits refused" };
    };
    await type("hostConcurrency", "9");
    expect(host.querySelector("[role=alert]")?.textContent).toContain("limits refused");
    expect(input("hostConcurrency").value).toBe("2");
  });

  it("nothing of the limits is shown before the reply, only the error after a failure", async () => {
    replyLimits = async () => {
      throw { code: "error.fallback", detail: "no engine" };
    };
    await render();
    expect(host.querySelector("input[name=globalConcurrency]")).toBeNull();
    expect(host.querySelector("[role=alert]")?.textContent).toContain("no engine");
  });

  it("the editor command is stored when not blank, and the built-in editor restores null", async () => {
    await render();
    const builtin = () => host.querySelector<HTMLButtonElement>("[data-action=builtin-editor]")!;
    expect(builtin().disabled).toBe(true);
    await type("editorCommand", "code -w {path}");
    expect(useSettingsStore.getState().settings.editorCommand).toBe("code -w {path}");
    await act(async () => builtin().click());
    expect(useSettingsStore.getState().settings.editorCommand).toBeNull();
    expect(input("editorCommand").value).toBe("");
    await type("editorCommand", "  ");
    expect(useSettingsStore.getState().settings.editorCommand).toBeNull();
  });

  it("the remote watch switch shows the core's state, flips it and keeps it when the core refuses", async () => {
    let answerRead: (on: boolean) => void = () => {};
    replyWatch = (args) => (args.enabled === undefined ? new Promise((resolve) => (answerRead = resolve)) : Promise.resolve(args.enabled));
    await render();
    const watch = () => input("syncRemoteWatch");
    expect(watch().disabled).toBe(true);
    await act(async () => answerRead(true));
    expect([watch().disabled, watch().checked]).toEqual([false, true]);
    await act(async () => watch().click());
    expect(watchCalls).toEqual([{}, { enabled: false }]);
    expect(watch().checked).toBe(false);

    useToastStore.setState(useToastStore.getInitialState(), true);
    replyWatch = async () => {
      throw { code: "error.fallback", detail: "journal not writable" };
    };
    await act(async () => watch().click());
    expect(watch().checked).toBe(false);
    expect(useToastStore.getState().toasts.at(-1)).toMatchObject({ kind: "error", title: "远端实时监听", description: "journal not writable" });
  });

  it("the transfer options change the file view's options at once", async () => {
    useFileWorkspace.setState({ options: { preserveModified: false, preservePermissions: false, rejectSymlinks: false } });
    await render();
    await act(async () => input("preserveModified").click());
    await act(async () => host.querySelector<HTMLButtonElement>('[name=rejectSymlinks][data-value="stop"]')!.click());
    expect(useFileWorkspace.getState().options).toEqual({ preserveModified: true, preservePermissions: false, rejectSymlinks: true });
    expect(host.querySelector('[name=rejectSymlinks][data-value="stop"]')!.getAttribute("aria-checked")).toBe("true");
  });
});
