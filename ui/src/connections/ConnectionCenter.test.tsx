import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import "../i18n";
import { ModalHost } from "../components/ModalHost";
import { MenuHost, useMenuStore } from "../components/workspace/PopupMenu";
import { withServices } from "../services/services.testSupport";
import { useReachabilityStore } from "../startup/reachability";
import { useHostStore } from "../stores/hostStore";
import { useLayoutStore } from "../stores/layoutStore";
import { useConnectionStore, useMonitorStore } from "../stores/liveStores";
import { useModalStore } from "../stores/modalStore";
import { useMonitorPinStore } from "../stores/monitorPinStore";
import { useViewStore } from "../stores/viewStore";
import { useWorkspaceStore } from "../stores/workspaceStore";
import { useToastStore } from "../stores/toastStore";
import { ConnectionCenter } from "./ConnectionCenter";
import { HOST_DRAG_TYPE } from "./HostCard";
import { savedHost } from "./testHosts";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const cards = () => [...document.querySelectorAll<HTMLElement>(".remote-section .host-card")].map((c) => c.dataset.hostId);
const card = (id: string) => document.querySelector<HTMLElement>(`.host-card[data-host-id="${id}"]`)!;
const menuLabels = () => [...document.querySelectorAll<HTMLButtonElement>(".popup-menu .menu-item")].map((b) => `${b.textContent}${b.disabled ? " (off)" : ""}`);
const text = (selector: string) => document.querySelector(selector)?.textContent ?? null;

function typeSearch(value: string) {
  const input = document.querySelector<HTMLInputElement>(".center-search")!;
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  act(() => {
    setter.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

describe("the connection center", () => {
  let root: Root;
  let host: HTMLElement;
  const render = () => act(() => root.render(withServices(<><ConnectionCenter /><MenuHost /><ModalHost /></>)));

  beforeEach(() => {
    const stores = [useHostStore, useLayoutStore, useConnectionStore, useMonitorStore, useModalStore, useMonitorPinStore, useViewStore, useWorkspaceStore, useMenuStore];
    for (const store of stores as unknown as Array<{ setState(s: unknown, replace: true): void; getInitialState(): unknown }>) {
      store.setState(store.getInitialState(), true);
    }
    useToastStore.setState({ toasts: [] });
    host = document.body.appendChild(document.createElement("div"));
    root = createRoot(host);
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
  });

  it("shows the empty state, then the hosts in order, narrowed by the search with its own empty state", () => {
    render();
    expect(text(".center-empty h3")).toBe("还没有远程主机");
    act(() =>
      useHostStore.getState().replace([savedHost("db", { lastConnectedAt: 10 }), savedHost("web", { lastConnectedAt: 20 }), savedHost("cache")], []),
    );
    expect(cards()).toEqual(["web", "db", "cache"]);
    expect(text(".remote-section h2")).toBe("远程主机（3）");
    expect(document.querySelectorAll(".local-card")).toHaveLength(1);
    typeSearch("wb");
    expect(cards()).toEqual(["web"]);
    expect(text(".remote-section h2")).toBe("远程主机（1）");
    typeSearch("zz");
    expect(text(".center-empty h3")).toBe("没有匹配的主机");
  });

  it("opens a host by double click or Enter into a terminal tab and shows the terminals", () => {
    useHostStore.getState().replace([savedHost("web")], []);
    useViewStore.getState().show("connections");
    render();
    act(() => card("web").dispatchEvent(new MouseEvent("dblclick", { bubbles: true })));
    expect(useViewStore.getState().view).toBe("terminals");
    act(() => card("web").dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    expect(useWorkspaceStore.getState().tabs.map((tab) => tab.title)).toEqual(["web", "web"]);
  });

  it("offers pinning only to an online host with a session, in the card and its context menu", () => {
    useHostStore.getState().replace([savedHost("web")], []);
    render();
    const pin = () => card("web").querySelector<HTMLButtonElement>(".host-pin")!;
    expect(pin().disabled).toBe(true);
    expect(pin().title).toBe("请先连接此主机再固定到监控");
    act(() => card("web").dispatchEvent(new KeyboardEvent("keydown", { key: "F10", shiftKey: true, bubbles: true })));
    expect(menuLabels()).toEqual(["连接", "编辑", "收藏", "固定到监控 (off)", "删除"]);
    act(() => void useConnectionStore.getState().apply("web", { hostId: "web", revision: 1, terminal: { status: "online", sessionId: "s1" } }));
    expect(text('.host-card[data-host-id="web"] .status-badge')).toBe("在线");
    act(() => pin().click());
    expect(useMonitorPinStore.getState().pinnedHostIds).toEqual(["web"]);
    act(() => void useConnectionStore.getState().apply("web", { hostId: "web", revision: 2, terminal: { status: "offline", sessionId: "" } }));
    expect(pin().disabled).toBe(false);
  });

  it("draws an offline host's label plainly and its reachability as a coloured dot", () => {
    useHostStore.getState().replace([savedHost("web")], []);
    render();
    const badge = () => card("web").querySelector(".status-badge")!;
    for (const [reach, dot] of [
      [{ state: "reachable", latencyMs: 3 }, "status-dot tone-success"],
      [{ state: "unreachable", error: "refused" }, "status-dot tone-danger"],
      [{ state: "unknown" }, null],
    ] as const) {
      act(() => useReachabilityStore.getState().set("web", reach));
      expect(badge().className).toBe("status-badge");
      expect(badge().textContent).toBe("离线");
      expect(badge().querySelector(".status-dot")?.className ?? null).toBe(dot);
    }
    act(() => void useConnectionStore.getState().apply("web", { hostId: "web", revision: 1, terminal: { status: "online", sessionId: "s1" } }));
    expect(badge().className).toBe("status-badge tone-success");
  });

  it("takes an online host's figures and curves from the monitor's reports", () => {
    useHostStore.getState().replace([savedHost("web")], []);
    act(() => void useConnectionStore.getState().apply("web", { hostId: "web", revision: 1, terminal: { status: "online", sessionId: "s1" } }));
    render();
    const figures = () => [...card("web").querySelectorAll(".host-figures dd")].map((d) => d.textContent);
    const report = (revision: number, metrics: Record<string, unknown>, history: Record<string, unknown> | null) => ({
      hostId: "web",
      generation: 1,
      revision,
      latencyMs: null,
      entry: { metrics, activeSessionId: "s1", history },
    });
    expect(text(".host-figures.note")).toBe("采集中");
    const ready = {
      status: "ready",
      cpuPercent: 12.34,
      memory: { used: 1, total: 4, percent: 25 },
      disk: { used: 1, total: 2, percent: 50 },
      network: { rxBytesPerSec: 1536, txBytesPerSec: null },
    };
    act(() => void useMonitorStore.getState().apply("web", report(2, ready, { cpu: [null, 10, 12.34], memory: [25, 25], networkRx: [1536], networkTx: [] })));
    expect(figures()).toEqual(["12.3%", "25%", "50%", "1.5 KB/s", "暂无数据"]);
    expect(card("web").querySelectorAll(".figure-cpu .figure-curve, .figure-memory .figure-curve")).toHaveLength(2);
    act(() => void useMonitorStore.getState().apply("web", report(1, { ...ready, status: "error" }, null)));
    expect(figures()).toHaveLength(5);
    act(() => void useMonitorStore.getState().apply("web", report(3, { ...ready, status: "error" }, null)));
    expect(text(".host-figures.note")).toBe("采集失败");
  });

  it("deletes a host with the layouts that use it after naming them, and cleans the chains that named it", async () => {
    useHostStore.getState().replace([savedHost("hop"), savedHost("a", { jumpChain: ["hop"] }), savedHost("b", { jumpChain: ["hop"] })], []);
    const layout = (id: string, name: string, hostIds: string[]) => ({ id, name, createdAt: 0, updatedAt: 0, root: { type: "leaf" as const, source: { kind: "local" as const } }, hostIds });
    useLayoutStore.getState().replace([layout("l1", "运维", ["hop"]), layout("l2", "开发", ["hop", "a"]), layout("l3", "其它", ["a"])], null);
    render();
    act(() => card("hop").querySelector<HTMLButtonElement>(".host-delete")!.click());
    expect(text(".modal-title")).toBe("删除主机");
    expect(text(".modal-body")).toBe("确定删除主机「hop」？相关会话会被一起关闭。\n\n以下布局引用了该主机，将一并删除：运维、开发");
    await act(async () => document.querySelector<HTMLButtonElement>(".modal button.primary")!.click());
    expect(cards()).toEqual(["a", "b"]);
    expect(useLayoutStore.getState().layouts.map((l) => l.id)).toEqual(["l3"]);
    expect(useHostStore.getState().hosts.map((h) => h.jumpChain)).toEqual([[], []]);
    expect(useToastStore.getState().toasts.at(-1)?.description).toBe("已从 2 台主机的链路中移除失效引用：a、b");
  });

  it("moves a dragged card onto another's place", () => {
    useHostStore.getState().replace([savedHost("a"), savedHost("b"), savedHost("c")], []);
    render();
    const drop = new Event("drop", { bubbles: true, cancelable: true });
    Object.defineProperty(drop, "dataTransfer", { value: { types: [HOST_DRAG_TYPE], getData: (type: string) => (type === HOST_DRAG_TYPE ? "c" : "") } });
    act(() => card("a").dispatchEvent(drop));
    expect(cards()).toEqual(["c", "a", "b"]);
  });

  it("filters by a tag chosen from the custom menu and shows local profiles only unfiltered", () => {
    useHostStore.getState().replace([savedHost("a", { tags: ["db"] }), savedHost("b", { group: "prod" })], []);
    render();
    act(() => document.querySelector<HTMLButtonElement>('[data-filter="custom"]')!.click());
    expect(menuLabels()).toEqual(["标签 · db", "分组 · prod"]);
    act(() => document.querySelector<HTMLButtonElement>('[data-filter-tag="db"]')!.click());
    expect(cards()).toEqual(["a"]);
    expect(text('[data-filter="custom"]')).toBe("自定义筛选 · db");
    expect(document.querySelectorAll(".local-card")).toHaveLength(0);
    act(() => document.querySelector<HTMLButtonElement>('[data-filter="custom"]')!.click());
    expect(menuLabels().at(-1)).toBe("清除筛选");
  });

  it("keeps the only local profile and the default one from being deleted or made default", () => {
    render();
    act(() => document.querySelector(".local-card")!.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true })));
    expect(menuLabels()).toEqual(["打开终端", "编辑", "复制", "设为默认 (off)", "删除 (off)"]);
    act(() => document.querySelector<HTMLButtonElement>(".center-copy")!.click());
    const [first, copy] = useHostStore.getState().localProfiles;
    expect(copy.id).not.toBe(first.id);
    expect(copy.name).toMatch(/（副本）$/);
    act(() => document.querySelectorAll(".local-card")[1].dispatchEvent(new MouseEvent("contextmenu", { bubbles: true })));
    expect(menuLabels()).toEqual(["打开终端", "编辑", "复制", "设为默认", "删除"]);
  });
});
