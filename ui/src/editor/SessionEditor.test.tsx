import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import "../i18n";
import { ModalHost } from "../components/ModalHost";
import { savedHost } from "../connections/testHosts";
import { withServices } from "../services/services.testSupport";
import { useDialogRequestStore } from "../stores/dialogRequestStore";
import { useHostStore } from "../stores/hostStore";
import { useLoginShellStore } from "../stores/loginShellStore";
import { useLayoutStore } from "../stores/layoutStore";
import { useModalStore } from "../stores/modalStore";
import { useToastStore } from "../stores/toastStore";
import { SessionEditor } from "./SessionEditor";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

type Call = [string, Record<string, unknown> | undefined];

const $ = <T extends Element = HTMLElement>(selector: string) => document.querySelector<T>(selector);
const modalTitle = () => $(".modal-title")?.textContent ?? null;
const toasts = () => useToastStore.getState().toasts.map((t) => [t.title, t.description ?? ""]);
const settle = () => act(async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
});

function type(selector: string, value: string) {
  const input = $<HTMLInputElement>(selector)!;
  const proto = input instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : input instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
  act(() => {
    Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(input, value);
    input.dispatchEvent(new Event(input instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
  });
}

const click = async (selector: string) => {
  act(() => $(selector)!.click());
  await settle();
};
const answerModal = async (label: string) => {
  const button = [...document.querySelectorAll<HTMLButtonElement>(".modal-buttons button")].find((b) => b.textContent === label)!;
  act(() => button.click());
  await settle();
};

describe("the session editor", () => {
  let root: Root;
  let calls: Call[];
  let replies: Record<string, (args?: Record<string, unknown>) => unknown>;
  const invoke = async <T,>(name: string, args?: Record<string, unknown>) => {
    calls.push([name, args]);
    const reply = replies[name];
    return (reply ? reply(args) : null) as T;
  };
  const open = (hostId: string | null) => act(() => useDialogRequestStore.getState().ask({ kind: "host-editor", hostId }));
  const named = (name: string) => calls.filter(([n]) => n === name);

  beforeEach(() => {
    for (const store of [useHostStore, useLayoutStore, useModalStore, useDialogRequestStore] as unknown as Array<{ setState(s: unknown, replace: true): void; getInitialState(): unknown }>) {
      store.setState(store.getInitialState(), true);
    }
    useToastStore.setState({ toasts: [] });
    calls = [];
    replies = {};
    useHostStore.getState().replace([savedHost("web", { port: 22 }), savedHost("jump")], []);
    root = createRoot(document.body.appendChild(document.createElement("div")));
    act(() => root.render(withServices(<><SessionEditor /><ModalHost /></>, invoke)));
  });
  afterEach(() => act(() => root.unmount()));

  it("creates a host with agent auth, its name falling back to the address", async () => {
    open(null);
    expect($(".editor-title")?.textContent).toBe("创建主机");
    expect($('[data-editor-tab="remote"]')?.getAttribute("aria-selected")).toBe("true");
    expect($(".local-form")).toBeNull();
    type('input[name="host"]', "10.1.1.1");
    type('input[name="username"]', "me");
    type('input[name="tags"]', "a，b");
    await click('[data-action="save"]');
    const created = useHostStore.getState().hosts.find((h) => h.host === "10.1.1.1")!;
    expect(created).toMatchObject({ name: "10.1.1.1", username: "me", port: 22, auth: { type: "agent" }, tags: ["a", "b"], encoding: "utf-8" });
    expect(named("connection_resources")).toEqual([]);
    expect($(".session-editor")).toBeNull();
  });

  it("keeps an emptied port field empty and takes the port typed afresh", async () => {
    open(null);
    const port = () => $<HTMLInputElement>('input[name="port"]')!.value;
    type('input[name="port"]', "");
    expect(port()).toBe("");
    type('input[name="port"]', "52459");
    expect(port()).toBe("52459");
    type('input[name="host"]', "10.1.1.2");
    type('input[name="username"]', "me");
    await click('[data-action="save"]');
    expect(useHostStore.getState().hosts.find((h) => h.host === "10.1.1.2")?.port).toBe(52459);
  });

  it("refuses a host without address and user with the reason", async () => {
    open(null);
    await click('[data-action="save"]');
    expect(modalTitle()).toBe("缺少必填项");
    expect($(".modal-body")?.textContent).toBe("请填写主机地址和用户名");
    expect(useHostStore.getState().hosts).toHaveLength(2);
  });

  it("saves a connected host's new name without asking or reconnecting", async () => {
    replies.connection_resources = () => ({ hasActive: true, paneIds: ["p"], terminalTransportActive: true });
    open("web");
    type('input[name="name"]', "renamed");
    await click('[data-action="save"]');
    expect(useHostStore.getState().hosts[0].name).toBe("renamed");
    expect(named("connection_resources")).toEqual([]);
    expect(named("connection_reconnect")).toEqual([]);
  });

  it("asks before a port change of a connected host: cancel stores nothing, confirming reconnects", async () => {
    // The core lists the active forwards; the confirmation counts them.
    const forward = (port: number) => ({ forward: { id: `f${port}`, kind: "local", bindHost: "127.0.0.1", bindPort: port } });
    replies.connection_resources = () => ({ hasActive: true, paneIds: [], terminalTransportActive: true, fileTransportActive: true, activeTunnels: [forward(8080), forward(8081)] });
    replies.connection_reconnect = () => ({ terminalRequested: 1, terminalRestored: 1, sftpRequested: 1, sftpRestored: 1, tunnelsRequested: 2, tunnelsRestored: 2, transfersInterrupted: 0, failures: [] });
    open("web");
    type('input[name="port"]', "2222");
    await click('[data-action="save"]');
    expect(modalTitle()).toBe("保存连接配置并重连？");
    expect($(".modal-body")?.textContent).toContain("受影响：终端窗格 1 个、文件传输连接 1 个、隧道 2 条。");
    await answerModal("取消");
    expect(useHostStore.getState().hosts[0].port).toBe(22);
    expect($(".session-editor")).not.toBeNull();

    await click('[data-action="save"]');
    await answerModal("保存并重连");
    expect(useHostStore.getState().hosts[0].port).toBe(2222);
    expect(named("connection_reconnect")).toEqual([["connection_reconnect", { hostId: "web", host: expect.objectContaining({ id: "web", port: 2222 }) }]]);
    expect(toasts()).toEqual([["连接已恢复", "终端 1/1、文件传输 1/1、隧道 2/2 已恢复。"]]);
    expect($(".session-editor")).toBeNull();
  });

  it("keeps the stored settings when the reconnection fails", async () => {
    replies.connection_resources = () => ({ hasActive: true, paneIds: ["p"], terminalTransportActive: true });
    replies.connection_reconnect = () => Promise.reject({ code: "ssh.connect_failed_or_timeout" });
    open("web");
    type('input[name="username"]', "admin");
    await click('[data-action="save"]');
    await answerModal("保存并重连");
    expect(useHostStore.getState().hosts[0].username).toBe("admin");
    expect(toasts()[0][0]).toBe("配置已保存，重连失败");
  });

  it("stores a password in the vault and keeps only its masked id; removing it keeps the vault entry", async () => {
    open("web");
    type('select[name="authType"]', "password");
    await click('[data-action="store-secret"]');
    expect(modalTitle()).toBe("输入登录密码");
    type('.modal input[name="secret"]', "s3cret");
    await answerModal("确定");
    const [[, args]] = named("vault_set");
    expect(args).toMatchObject({ secret: "s3cret", id: expect.stringMatching(/^password-/) });
    const id = args!.id as string;
    expect($(".secret-id")?.textContent).toBe(`已存入保险箱：${id.slice(0, 4)}••••${id.slice(-4)}`);
    expect(document.body.textContent).not.toContain("s3cret");

    await click('[data-action="remove-secret"]');
    await click('[data-action="save"]');
    expect(useHostStore.getState().hosts[0].auth).toEqual({ type: "password" });
    expect(named("vault_delete")).toEqual([]);
  });

  it("leaves the form as it was when the vault refuses the secret", async () => {
    replies.vault_set = () => Promise.reject({ code: "error.fallback", detail: "locked" });
    open("web");
    type('select[name="authType"]', "password");
    await click('[data-action="store-secret"]');
    type('.modal input[name="secret"]', "x");
    await answerModal("确定");
    expect(toasts()[0][0]).toBe("存入保险箱失败");
    expect($(".secret-id")).toBeNull();
  });

  it("stores a password typed into the form when the host is saved; a refused one keeps the dialog open", async () => {
    let refuse = true;
    replies.vault_set = () => (refuse ? Promise.reject({ code: "error.fallback", detail: "locked" }) : null);
    open(null);
    type('input[name="host"]', "10.1.1.2");
    type('input[name="username"]', "me");
    type('select[name="authType"]', "password");
    type('.session-editor input[name="password"]', "typed-s3cret");
    await click('[data-action="save"]');
    expect(toasts()[0][0]).toBe("存入保险箱失败");
    expect($(".session-editor")).not.toBeNull();
    expect(useHostStore.getState().hosts.find((h) => h.host === "10.1.1.2")).toBeUndefined();

    refuse = false;
    await click('[data-action="save"]');
    const stored = named("vault_set").at(-1)![1]!;
    expect(stored).toMatchObject({ secret: "typed-s3cret", id: expect.stringMatching(/^password-/) });
    const created = useHostStore.getState().hosts.find((h) => h.host === "10.1.1.2")!;
    expect(created.auth).toEqual({ type: "password", passwordId: stored.id });
    expect(JSON.stringify(useHostStore.getState())).not.toContain("typed-s3cret");
    expect($(".session-editor")).toBeNull();
  });

  it("offers jump hosts that have no chain and are not the host, up to four", async () => {
    act(() => useHostStore.getState().replace([savedHost("web"), savedHost("jump"), savedHost("chained", { jumpChain: ["jump"] })], []));
    open("web");
    expect($(".jump-hosts p")?.textContent).toBe("未配置跳板机，直连目标主机");
    const offered = () => [...document.querySelectorAll<HTMLOptionElement>('select[name="addJumpHost"] option')].map((o) => o.value).filter(Boolean);
    expect(offered()).toEqual(["jump"]);
    type('select[name="addJumpHost"]', "jump");
    expect($(".jump-hosts legend")?.textContent).toBe("经由跳板机连接到目标主机（1/4）");
    expect(offered()).toEqual([]);
    expect($<HTMLSelectElement>('select[name="addJumpHost"]')?.title).toBe("没有可用的跳板机");
  });

  it("deletes the host from the form but keeps the layouts naming it", async () => {
    const layout = { id: "l", name: "L", createdAt: 0, updatedAt: 0, hostIds: ["web"], root: { type: "leaf" as const, source: { kind: "ssh" as const, hostId: "web" } } };
    act(() => useLayoutStore.getState().replace([layout], null));
    open("web");
    await click('[data-action="delete"]');
    expect(modalTitle()).toBe("删除主机");
    await answerModal("删除");
    expect(useHostStore.getState().hosts.map((h) => h.id)).toEqual(["jump"]);
    expect(useLayoutStore.getState().layouts).toEqual([layout]);
    expect($(".session-editor")).toBeNull();
  });

  it("refuses a local profile whose variable name holds an equals sign", async () => {
    open(null);
    await click('[data-editor-tab="local"]');
    type('.local-form input[name="name"]', "dev");
    type('.local-form input[name="shell"]', "/bin/bash");
    await click('[data-action="add-env"]');
    type('.env-row input[aria-label="名称"]', "A=B");
    const save = $<HTMLButtonElement>('.local-form [data-action="save"]')!;
    expect(save.disabled).toBe(true);
    expect(save.title).toBe("每个环境变量都需要名称，且名称不能包含等号。");
    type('.env-row input[aria-label="名称"]', " A ");
    await click('.local-form [data-action="save"]');
    expect(useHostStore.getState().localProfiles.at(-1)).toMatchObject({ name: "dev", shell: "/bin/bash", env: [{ key: "A", value: "" }] });
  });

  it("shows the login shell for the built-in profile's placeholder and keeps what the user did not type", async () => {
    useLoginShellStore.getState().set("/usr/bin/bash");
    act(() => useDialogRequestStore.getState().ask({ kind: "local-editor", profileId: "local" }));
    await settle();
    expect($<HTMLInputElement>('.local-form input[name="shell"]')!.value).toBe("/usr/bin/bash");
    await click('.local-form [data-action="save"]');
    expect(useHostStore.getState().localProfiles[0]).toMatchObject({ id: "local", shell: "/bin/zsh" });
    useLoginShellStore.getState().set(null);
  });
});
