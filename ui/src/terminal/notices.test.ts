import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { defaultSettings } from "../config/defaults";
import { useHostStore } from "../stores/hostStore";
import { useModalStore } from "../stores/modalStore";
import { useSettingsStore, type SettingsState } from "../stores/settingsStore";
import { useToastStore } from "../stores/toastStore";
import { useViewStore } from "../stores/viewStore";
import { useWorkspaceStore } from "../stores/workspaceStore";
import { commandNotice, idleNotice } from "./notices";
import { usePaneSignals } from "./paneSignals";

const core = { invoke: vi.fn(async () => null) } as never;

// Two tabs in one space: "front" (active, pane p1) and "back" (pane p2, an SSH pane).
function workspace() {
  useWorkspaceStore.setState({
    spaces: [{ id: "s", name: "S" }],
    tabs: [
      { id: "A", spaceId: "s", title: "front", root: { type: "leaf", paneId: "p1" }, activePaneId: "p1" },
      { id: "B", spaceId: "s", title: "back", root: { type: "leaf", paneId: "p2" }, activePaneId: "p2" },
    ],
    panes: { p1: { id: "p1", kind: "local" }, p2: { id: "p2", kind: "ssh", hostId: "h" } },
    activeTabId: "A",
    activeSpaceId: "s",
  });
  useHostStore.setState({ hosts: [{ id: "h", name: "db-1" } as never] });
}

const toasts = () => useToastStore.getState().toasts.map((t) => [t.kind, t.title, t.description]);

describe("completion notices", () => {
  let focused = true;
  beforeEach(() => {
    workspace();
    useToastStore.setState({ toasts: [] });
    usePaneSignals.setState({ panes: {} });
    useViewStore.setState({ view: "terminals" });
    useSettingsStore.setState({ settings: defaultSettings() as SettingsState });
    focused = true;
    vi.spyOn(document, "hasFocus").mockImplementation(() => focused);
  });
  afterEach(() => vi.restoreAllMocks());

  it("tells of a command finished in a hidden pane, by its state, with the host and code", () => {
    expect(commandNotice(core, "p2", "failure", 1, 2500)).toBe(true);
    expect(commandNotice(core, "p2", "success", 0, 2000)).toBe(true);
    expect(commandNotice(core, "p2", "unknown", null, 9000)).toBe(true);
    expect(toasts()).toEqual([
      ["error", "命令执行失败", "终端「back」中的命令已完成（主机：db-1） · 退出码 1"],
      ["success", "命令执行成功", "终端「back」中的命令已完成（主机：db-1） · 退出码 0"],
      ["info", "命令已结束", "终端「back」中的命令已完成（主机：db-1）"],
    ]);
    expect(usePaneSignals.getState().panes.p2?.marked).toBe(true);
  });

  it.each([
    ["a short command", () => {}, "p2", 1999, false],
    ["a visible pane", () => {}, "p1", 5000, false],
    ["notices off", () => useSettingsStore.getState().merge({ idleNotification: { ...defaultSettings().idleNotification, enabled: false } }), "p2", 5000, false],
    ["another view shown", () => useViewStore.setState({ view: "settings" }), "p1", 5000, true],
    ["a dialog open", () => useModalStore.setState({ modals: [{ id: 1, title: "x", buttons: [], resolve: () => {} }] }), "p1", 5000, true],
    ["the window in the background", () => (focused = false), "p1", 5000, true],
  ])("%s: notice %s", (_, arrange, paneId, duration, expected) => {
    arrange();
    expect(commandNotice(core, paneId, "success", 0, duration)).toBe(expected);
    expect(toasts().length).toBe(expected ? 1 : 0);
    useModalStore.setState({ modals: [] });
  });

  it("tells of an idle terminal without a code", () => {
    useWorkspaceStore.getState().updatePane("p1", { title: "build" });
    focused = false;
    expect(idleNotice(core, "p1")).toBe(true);
    expect(toasts()).toEqual([["info", "长任务已完成", "终端「build」中的命令已完成"]]);
  });
});
