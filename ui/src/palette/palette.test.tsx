import { act } from "react";
import "../i18n";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { coreOver } from "../bridge/core";
import type { HostProfile } from "../config/defaults";
import { createServices } from "../services/services";
import { ServicesProvider } from "../services/ServicesContext";
import { useHostStore } from "../stores/hostStore";
import { useViewStore } from "../stores/viewStore";
import { useWorkspaceStore } from "../stores/workspaceStore";
import { CommandPalette } from "./CommandPalette";
import { paletteMatches } from "./paletteItem";
import { activeBackendPane, runInPane } from "./paletteItems";

vi.mock("../components/workspace/prompt", () => ({ prompt: vi.fn(async () => "uptime") }));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("palette matching", () => {
  it.each([
    ["", true],
    ["  PRD  ", true],
    ["prod", true],
    ["pdrn", false],
    ["主机 ali", true],
    ["ali@10", true],
    ["root@", false],
    ["x", false],
  ])("%j", (search, matched) => expect(paletteMatches({ group: "主机", title: "prod-db", secondary: "alice@10.0.0.5:22" }, search)).toBe(matched));
});

const host = (id: string, name: string, address: string): HostProfile =>
  ({ id, name, host: address, port: 22, username: "alice", auth: { type: "agent" }, group: "", tags: [], favorite: false, encoding: "utf-8" }) as unknown as HostProfile;

describe("the command palette", () => {
  let root: Root;
  let node: HTMLElement;
  const writes: Array<[string, unknown]> = [];
  const services = createServices(
    coreOver(async <T,>(name: string, args?: Record<string, unknown>) => {
      writes.push([name, args]);
      return null as T;
    }),
  );
  const options = () => [...node.querySelectorAll("[role=option]")].map((o) => o.getAttribute("data-item-id"));
  const input = () => node.querySelector<HTMLInputElement>(".command-palette input")!;
  const type = (text: string) =>
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input(), text);
      input().dispatchEvent(new Event("input", { bubbles: true }));
    });
  const key = (k: string) => act(() => void input().dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true })));
  const selected = () => node.querySelector("[aria-selected=true]")?.getAttribute("data-item-id");

  beforeEach(() => {
    writes.length = 0;
    useWorkspaceStore.setState(useWorkspaceStore.getInitialState(), true);
    useViewStore.setState(useViewStore.getInitialState(), true);
    useHostStore.setState({ hosts: [host("h1", "prod-db", "10.0.0.5"), host("h2", "", "staging.example")] });
    node = document.body.appendChild(document.createElement("div"));
    root = createRoot(node);
    act(() => root.render(<ServicesProvider services={services}>{<CommandPalette />}</ServicesProvider>));
  });
  afterEach(() => {
    act(() => root.unmount());
    node.remove();
  });

  it("lists the groups in order, pane commands only with a backend pane, and labels show Ctrl", () => {
    act(() => useViewStore.getState().setPaletteOpen(true));
    expect(options()).toEqual(["cmd:new-local", "cmd:new-host", "cmd:new-serial", "space:new", "view:connections", "view:files", "view:recordings", "view:process-services", "view:settings", "host:h1", "host:h2"]);
    expect(node.querySelector("[data-item-id='cmd:new-local'] kbd")?.textContent).toBe("Ctrl+Shift+T");
    expect(node.querySelector("[data-item-id='host:h2'] .palette-title")?.textContent).toBe("staging.example");
    act(() => useViewStore.getState().setPaletteOpen(false));

    const { paneId } = useWorkspaceStore.getState().openTab({ kind: "local" }, "zsh");
    useWorkspaceStore.getState().updatePane(paneId, { backendId: "pty-7" });
    act(() => useViewStore.getState().setPaletteOpen(true));
    expect(options().slice(0, 7)).toEqual(["cmd:new-local", "cmd:new-host", "cmd:new-serial", "cmd:run-in-pane", "cmd:split-v", "cmd:split-h", "cmd:close-tab"]);
    expect(node.querySelector("[data-item-id='cmd:run-in-pane'] small")?.textContent).toBe("本地 PTY");
    expect(options()).toContain(`space:${useWorkspaceStore.getState().spaces[0].id}`);
  });

  it("finds a host from scattered letters, puts a typed target's connection first, and runs the selection on Enter", async () => {
    act(() => useViewStore.getState().setPaletteOpen(true));
    type("pdb");
    expect(options()).toEqual(["host:h1"]);
    type("alice@prod");
    expect(options()[0]).toBe("quick-connect");
    expect(node.querySelector("[data-item-id=quick-connect] .palette-title")?.textContent).toBe("连接到 alice@prod");
    type("zzzz");
    expect(options()).toEqual([]);
    expect(node.textContent).toContain("没有匹配的结果");

    type("");
    key("End");
    expect(selected()).toBe("host:h2");
    key("ArrowDown");
    expect(selected()).toBe("host:h2");
    key("Home");
    key("ArrowUp");
    expect(selected()).toBe("cmd:new-local");
    type("跳转 设置");
    key("Enter");
    await act(async () => {});
    expect(useViewStore.getState().paletteOpen).toBe(false);
    expect(useViewStore.getState().view).toBe("settings");
  });

  it("runs a command in the current pane through its kind's write, with a line feed", async () => {
    expect(activeBackendPane()).toBeNull();
    const { paneId } = useWorkspaceStore.getState().openTab({ kind: "serial", serial: { path: "/dev/ttyUSB0" } }, "serial");
    useWorkspaceStore.getState().updatePane(paneId, { backendId: "ser-1" });
    await runInPane(services, activeBackendPane()!);
    expect(writes).toContainEqual(["serial_write", { serialId: "ser-1", data: "uptime\n" }]);
    expect(useViewStore.getState().view).toBe("terminals");
  });
});
