import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import "../i18n";
import { savedHost } from "../connections/testHosts";
import { useHostStore } from "../stores/hostStore";
import { useConnectionStore, useMonitorStore } from "../stores/liveStores";
import { useMonitorPinStore } from "../stores/monitorPinStore";
import { useViewStore } from "../stores/viewStore";
import { MonitorCards } from "./MonitorCards";
import { applyMonitorReport } from "./monitorReports";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const card = (id: string) => document.querySelector<HTMLElement>(`.monitor-card[data-host-id="${id}"]`);
const texts = (id: string, selector: string) => [...card(id)!.querySelectorAll(selector)].map((e) => e.textContent);

const report = (revision: number, status: string, extra: Record<string, unknown> = {}) => ({
  hostId: "web",
  generation: 1,
  revision,
  latencyMs: 3,
  entry: { metrics: { status, ...extra }, activeSessionId: "s1", history: { cpu: [5, 104.2], memory: [20, 75], networkRx: [], networkTx: [] } },
});

describe("the resource monitor cards", () => {
  let root: Root;
  let host: HTMLElement;

  beforeEach(() => {
    for (const store of [useHostStore, useConnectionStore, useMonitorStore, useMonitorPinStore, useViewStore] as unknown as Array<{
      setState(s: unknown, replace: true): void;
      getInitialState(): unknown;
    }>) {
      store.setState(store.getInitialState(), true);
    }
    useHostStore.getState().replace([savedHost("web"), savedHost("db")], []);
    host = document.body.appendChild(document.createElement("div"));
    root = createRoot(host);
    act(() => root.render(<MonitorCards />));
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
  });

  it("shows a pinned host's figures and drops the card when the host goes offline", () => {
    expect(document.querySelector(".monitor-cards")).toBeNull();
    act(() => {
      useMonitorPinStore.getState().pin("web");
      useMonitorPinStore.getState().pin("gone");
      void useConnectionStore.getState().apply("web", { hostId: "web", revision: 1, terminal: { status: "online", sessionId: "" } });
    });
    expect(document.querySelectorAll(".monitor-card")).toHaveLength(1);
    expect(card("web")!.querySelector(".monitor-status")!.textContent).toBe("连接中");

    act(() => {
      void useConnectionStore.getState().apply("web", { hostId: "web", revision: 2, terminal: { status: "online", sessionId: "s1" } });
      applyMonitorReport(
        report(1, "ready", {
          platform: "linux",
          cpuPercent: 104.2,
          memory: { used: 1536, total: 2048, percent: 75 },
          disk: { used: null, total: null, percent: null },
          network: { rxBytesPerSec: 2048, txBytesPerSec: null },
          lastUpdatedAt: new Date(2026, 0, 1, 9, 5, 7).getTime(),
        }),
      );
    });
    expect(card("web")!.querySelector(".monitor-status")!.textContent).toBe("在线");
    expect(texts("web", ".monitor-meter-text")).toEqual(["100%", "75% · 1.5 KB / 2 KB", "暂无数据 · 暂无数据"]);
    expect(texts("web", ".monitor-bar-fill").length).toBe(3);
    expect([...card("web")!.querySelectorAll<HTMLElement>(".monitor-bar-fill")].map((e) => e.style.width)).toEqual(["100%", "75%", "0%"]);
    expect(card("web")!.querySelector(".monitor-rx")!.textContent).toBe("接收 2 KB/s");
    expect(card("web")!.querySelectorAll(".monitor-curve")).toHaveLength(2);
    expect(card("web")!.querySelector(".monitor-card-foot span")!.textContent).toBe("更新时间 09:05:07");

    act(() => useViewStore.getState().show("connections"));
    expect(card("web")).toBeNull();
    act(() => useViewStore.getState().show("terminals"));

    act(() => void applyMonitorReport(report(2, "unsupported", { platform: "darwin" })));
    expect(card("web")!.querySelector(".monitor-platform")!.textContent).toBe("平台：darwin");

    act(() => void applyMonitorReport(report(3, "offline")));
    expect(card("web")).toBeNull();
    expect(useMonitorPinStore.getState().pinnedHostIds).toEqual(["gone"]);
  });

  it("unpins from the card", () => {
    act(() => useMonitorPinStore.getState().pin("db"));
    expect(card("db")!.querySelector(".monitor-status")!.textContent).toBe("离线");
    act(() => card("db")!.querySelector<HTMLButtonElement>(".monitor-unpin")!.click());
    expect(card("db")).toBeNull();
  });
});
