import { act, useEffect } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { useWorkspaceStore } from "../../stores/workspaceStore";
import { withServices } from "../../services/services.testSupport";
import { TerminalWorkspace } from "../MainView";

// A stand-in for the emulator view that counts how often each pane's view is mounted; the
// real one would attach to its backend and replay the backlog on every mount.
const mounts = new Map<string, number>();
vi.mock("../../terminal/TerminalView", () => ({
  TerminalView: ({ paneId }: { paneId: string }) => {
    useEffect(() => {
      mounts.set(paneId, (mounts.get(paneId) ?? 0) + 1);
    }, [paneId]);
    return <div className="terminal-view" data-pane-id={paneId} />;
  },
}));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;

const localPane = (title: string) => ({ kind: "local", title, status: "online", cols: 80, rows: 24 }) as never;
const ws = () => useWorkspaceStore.getState();
const view = (paneId: string) => document.querySelector<HTMLElement>(`.terminal-view[data-pane-id="${paneId}"]`);
const panelOf = (paneId: string) => view(paneId)?.closest<HTMLElement>("[data-panel-tab-id]")?.dataset.panelTabId;
const pathOf = (paneId: string) => document.querySelector<HTMLElement>(`[data-leaf-pane-id="${paneId}"]`)?.dataset.layoutPath;

describe("panes laid out flat", () => {
  let root: Root;
  let host: HTMLElement;
  beforeEach(() => {
    mounts.clear();
    useWorkspaceStore.setState(useWorkspaceStore.getInitialState(), true);
    host = document.body.appendChild(document.createElement("div"));
    root = createRoot(host);
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
  });

  it("keep a surviving view mounted through a split, a closed neighbour and a move to another page", () => {
    const first = ws().openTab(localPane("one"), "one");
    act(() => root.render(withServices(<TerminalWorkspace />)));
    const survivor = first.paneId;
    const element = view(survivor);
    expect(element).not.toBeNull();
    expect(pathOf(survivor)).toBe("");

    let right = "";
    let below = "";
    act(() => void (right = ws().splitPane(first.tabId, survivor, "row")));
    act(() => void (below = ws().splitPane(first.tabId, right, "column")));
    expect(pathOf(survivor)).toBe("a");
    expect(pathOf(below)).toBe("bb");
    // The neighbour goes; its sibling takes the whole right side.
    act(() => void ws().closePane(first.tabId, right));
    expect(view(right)).toBeNull();
    expect(pathOf(below)).toBe("b");

    let second = { tabId: "", paneId: "" };
    act(() => void (second = ws().openTab(localPane("two"), "two")));
    act(() => ws().movePane(survivor, first.tabId, { kind: "tab", tabId: second.tabId }));
    expect(panelOf(survivor)).toBe(second.tabId);
    expect(panelOf(below)).toBe(first.tabId);

    expect(view(survivor)).toBe(element);
    expect(Object.fromEntries(mounts)).toEqual({ [survivor]: 1, [right]: 1, [below]: 1, [second.paneId]: 1 });
    // The split regions and dividers follow the trees; the panes sit inside their pages.
    const panel = document.querySelector<HTMLElement>(`[data-panel-tab-id="${second.tabId}"]`)!;
    expect(panel.querySelector('.split[data-layout-path=""]')?.className).toBe("split split-row");
    expect(panel.querySelectorAll("[data-divider-path]")).toHaveLength(1);
    expect(document.querySelectorAll(`[data-panel-tab-id="${first.tabId}"] [data-divider-path]`)).toHaveLength(0);
  });
});
