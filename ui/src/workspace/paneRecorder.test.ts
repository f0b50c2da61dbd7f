import "../i18n";
import { beforeEach, describe, expect, it } from "vitest";

import { defaultSettings } from "../config/defaults";
import { useHostStore } from "../stores/hostStore";
import { useSettingsStore, type SettingsState } from "../stores/settingsStore";
import { useToastStore } from "../stores/toastStore";
import { useWorkspaceStore } from "../stores/workspaceStore";
import { PaneRecorder, recordingEnvironment, withFormatExtension } from "./paneRecorder";

describe("the format's extension", () => {
  it.each([
    ["/r/a.cast", "plain", "/r/a.log"],
    ["/r/a.cast", "timestamped", "/r/a.log"],
    ["/r/a.txt", "cast", "/r/a.cast"],
    ["/r/a.TXT", "cast", "/r/a.cast"],
    ["/r/a.LOG", "cast", "/r/a.cast"],
    ["/r/a.md", "cast", "/r/a.md"],
    ["/r/a.md", "plain", "/r/a.md"],
    ["/r/session", "cast", "/r/session.cast"],
    ["/r/.hidden", "plain", "/r/.hidden.log"],
    ["/r.d/name", "plain", "/r.d/name.log"],
  ] as const)("%s as %s", (path, format, expected) => expect(withFormatExtension(path, format)).toBe(expected));
});

it("sends TERM, the profile's shell and folder, then its named variables with the last of a name winning", () => {
  expect(recordingEnvironment(undefined)).toEqual([["TERM", "xterm-256color"]]);
  const profile = {
    id: "p",
    name: "",
    shell: "/bin/bash",
    cwd: "/srv",
    startupScript: "",
    env: [
      { key: "A", value: "1" },
      { key: "", value: "skipped" },
      { key: "B", value: "2" },
      { key: "A", value: "3" },
    ],
  };
  expect(recordingEnvironment(profile)).toEqual([
    ["TERM", "xterm-256color"],
    ["SHELL", "/bin/bash"],
    ["PWD", "/srv"],
    ["A", "3"],
    ["B", "2"],
  ]);
  // The built-in profile's placeholder stands for the login shell.
  const builtIn = { ...profile, id: "local", shell: "/bin/zsh", cwd: "", env: [] };
  expect(recordingEnvironment(builtIn, "/usr/bin/bash")).toEqual([
    ["TERM", "xterm-256color"],
    ["SHELL", "/usr/bin/bash"],
  ]);
});

describe("pane recorder", () => {
  let calls: Array<[string, Record<string, unknown> | undefined]>;
  let stopFails: boolean;
  let recorder: PaneRecorder;
  const toasts = () => useToastStore.getState().toasts.map((t) => `${t.kind}: ${t.title}`);
  const pane = (id: string) => useWorkspaceStore.getState().panes[id];
  const setTemplate = (pathTemplate: string, format: "plain" | "cast" | "timestamped" = "cast") =>
    useSettingsStore.getState().set("recording", { defaultEnabled: false, pathTemplate, format });

  beforeEach(() => {
    calls = [];
    stopFails = false;
    useWorkspaceStore.setState(useWorkspaceStore.getInitialState(), true);
    useToastStore.setState({ toasts: [] });
    useSettingsStore.setState({ settings: defaultSettings() as SettingsState });
    recorder = new PaneRecorder({
      invoke: async <T>(name: string, args?: Record<string, unknown>) => {
        calls.push([name, args]);
        if (name === "fs_home") return "/home/u" as T;
        if (name === "recorder_start") return `rec-${calls.filter(([n]) => n === "recorder_start").length}` as T;
        if (name === "recorder_stop") {
          if (stopFails) throw { code: "error.fallback", detail: "disk gone" };
          return { bytesWritten: 42, path: "/home/u/x.cast" } as T;
        }
        return null as T;
      },
    });
  });

  it("starts once per pane with the expanded template, the pane's size and the local environment", async () => {
    setTemplate("~/rec/{host}-{kind}.txt", "plain");
    const { paneId } = useWorkspaceStore.getState().openTab({ kind: "local" }, "zsh");
    useWorkspaceStore.getState().updatePane(paneId, { backendId: "pty-1", cols: 100, rows: 30 });
    const [first, second] = await Promise.all([recorder.start(paneId, "pty-1", "local"), recorder.start(paneId, "pty-1", "local")]);
    expect(first).toBe("rec-1");
    expect(second).toBe("rec-1");
    expect(await recorder.start(paneId, "pty-1", "local")).toBe("rec-1");
    const starts = calls.filter(([n]) => n === "recorder_start");
    expect(starts).toHaveLength(1);
    expect(starts[0][1]).toMatchObject({ backendId: "pty-1", kind: "pty", format: "plain", path: "/home/u/rec/local-local.log", cols: 100, rows: 30 });
    expect((starts[0][1]!.env as string[][])[0]).toEqual(["TERM", "xterm-256color"]);
    expect(pane(paneId)).toMatchObject({ recorderId: "rec-1", recorderPath: "/home/u/rec/local-local.log" });
    expect(toasts()).toEqual(["success: 已开始录制到 /home/u/rec/local-local.log"]);
  });

  it("names SSH recordings after the host and sends no environment", async () => {
    setTemplate("/tmp/{user}-{hostName}@{host}.log");
    useHostStore.setState({ hosts: [{ id: "h1", name: "Prod/DB", host: "10.0.0.5", port: 22, username: "alice" } as never] });
    const { paneId } = useWorkspaceStore.getState().openTab({ kind: "ssh", hostId: "h1" }, "prod");
    await recorder.start(paneId, "ch-1", "ssh");
    expect(calls.find(([n]) => n === "recorder_start")![1]).toMatchObject({ kind: "ssh", path: "/tmp/alice-Prod_DB@10.0.0.5.cast", env: [] });
  });

  it("refuses a missing pane, a pane without backend and a template naming a folder", async () => {
    await expect(recorder.start("nope", "x", "local")).rejects.toThrow("pane not found: nope");
    const { paneId } = useWorkspaceStore.getState().openTab({ kind: "local" }, "zsh");
    await expect(recorder.start(paneId, undefined, "local")).rejects.toThrow(`backend not attached: ${paneId}`);
    await expect(recorder.toggle(paneId, undefined, "local")).rejects.toThrow("backend not attached");
    setTemplate("~/rec/{date}/");
    await expect(recorder.start(paneId, "pty-1", "local")).rejects.toThrow();
    expect(toasts()).toEqual(["error: 无法解析录制路径：recording path has no file name"]);
    expect(calls.some(([n]) => n === "recorder_start")).toBe(false);
    expect(pane(paneId).recorderId).toBeUndefined();
  });

  it("toggles off with the stop notice, and a failed stop still leaves the pane without recorder", async () => {
    const { paneId } = useWorkspaceStore.getState().openTab({ kind: "local" }, "zsh");
    expect(await recorder.toggle(paneId, "pty-1", "local")).toBe(true);
    expect(await recorder.toggle(paneId, "pty-1", "local")).toBe(false);
    expect(calls.map(([n]) => n).slice(-2)).toEqual(["recorder_stop", "recorder_forget"]);
    expect(toasts().at(-1)).toBe("info: 录制已停止（42 字节）— /home/u/x.cast");
    expect(pane(paneId).recorderId).toBeUndefined();

    await recorder.start(paneId, "pty-1", "local");
    stopFails = true;
    await recorder.stop(paneId);
    expect(pane(paneId).recorderId).toBeUndefined();
    expect(pane(paneId).recorderPath).toBeUndefined();
    expect(toasts().at(-1)).toBe("error: 停止录制失败：disk gone");
    await recorder.stop(paneId);
    expect(calls.filter(([n]) => n === "recorder_stop")).toHaveLength(2);
  });
});
