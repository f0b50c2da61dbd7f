import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { i18n } from "../../i18n";
import { useWorkspaceStore } from "../../stores/workspaceStore";
import { broadcastTargets, useBroadcastStore } from "../../terminal/broadcast";
import { withServices } from "../../services/services.testSupport";
import { TerminalWorkspace } from "../MainView";

vi.mock("../../terminal/TerminalView", () => ({
  TerminalView: ({ paneId }: { paneId: string }) => <div className="terminal-view" data-pane-id={paneId} />,
}));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
// Wide headers: every button stays in the header.
globalThis.ResizeObserver = class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;

const ws = () => useWorkspaceStore.getState();
const header = (paneId: string) => document.querySelector(`[data-leaf-pane-id="${paneId}"]`)?.closest(".pane")?.querySelector(".pane-header");
const statusText = (paneId: string) => header(paneId)?.querySelector(".pane-status")?.textContent;

describe("the pane header", () => {
  let root: Root;
  let host: HTMLElement;
  beforeEach(async () => {
    useWorkspaceStore.setState(useWorkspaceStore.getInitialState(), true);
    useBroadcastStore.setState({ groups: [] });
    await i18n.changeLanguage("zh-CN");
    host = document.body.appendChild(document.createElement("div"));
    root = createRoot(host);
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
  });

  it("labels the pane's status in the interface language and keeps the exit code", async () => {
    const { paneId } = ws().openTab({ kind: "local", title: "one", cols: 80, rows: 24 } as never, "one");
    act(() => root.render(withServices(<TerminalWorkspace />)));
    expect(statusText(paneId)).toBe("连接中…");
    const steps: Array<[() => void, string]> = [
      [() => ws().setPaneStatus(paneId, "online"), "在线"],
      [() => ws().setPaneStatus(paneId, "offline"), "已断开"],
      [() => ws().setPaneStatus(paneId, "exited", 3), "已退出"],
    ];
    for (const [change, label] of steps) {
      act(change);
      expect(statusText(paneId)).toBe(label);
    }
    act(() => ws().setPaneStatus(paneId, "exited"));
    expect(ws().panes[paneId].exitCode).toBe(3);
    await act(() => i18n.changeLanguage("en-US"));
    expect(statusText(paneId)).toBe("Exited");
  });

  it("switches input broadcast for the page's terminals on and off", () => {
    const { tabId, paneId } = ws().openTab({ kind: "local", title: "one", status: "online", cols: 80, rows: 24 } as never, "one");
    act(() => root.render(withServices(<TerminalWorkspace />)));
    let other = "";
    act(() => void (other = ws().splitPane(tabId, paneId, "row")));
    const button = () => header(other)?.querySelector<HTMLButtonElement>(".pane-broadcast");
    expect(button()?.getAttribute("aria-pressed")).toBe("false");
    act(() => button()!.click());
    expect(broadcastTargets(paneId)).toEqual([other]);
    expect(header(paneId)?.querySelector(".pane-broadcast")?.getAttribute("aria-pressed")).toBe("true");
    act(() => button()!.click());
    expect(broadcastTargets(paneId)).toEqual([]);
  });
});
