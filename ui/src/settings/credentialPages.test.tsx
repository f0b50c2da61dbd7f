import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import "../i18n";
import { ModalHost } from "../components/ModalHost";
import { savedHost } from "../connections/testHosts";
import { useSystemProxyStore } from "../proxy/systemProxyStore";
import { withServices } from "../services/services.testSupport";
import { useHostStore } from "../stores/hostStore";
import { useModalStore } from "../stores/modalStore";
import { getSettings, useSettingsStore } from "../stores/settingsStore";
import { useToastStore } from "../stores/toastStore";
import { useWorkspaceStore } from "../stores/workspaceStore";
import KeysPage from "./keys/KeysPage";
import NetworkPage from "./network/NetworkPage";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const $ = <T extends Element = HTMLElement>(selector: string) => document.querySelector<T>(selector);
const all = (selector: string) => [...document.querySelectorAll<HTMLElement>(selector)].map((e) => e.textContent);
const settle = () =>
  act(async () => {
    for (let i = 0; i < 6; i++) await Promise.resolve();
  });
function type(selector: string, value: string) {
  const input = $<HTMLInputElement>(selector)!;
  const proto = input instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
  act(() => {
    Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(input, value);
    input.dispatchEvent(new Event(input instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
  });
}
const click = async (element: HTMLElement) => {
  act(() => element.click());
  await settle();
};
const button = (label: string, scope = "body") => [...document.querySelectorAll<HTMLButtonElement>(`${scope} button`)].find((b) => b.textContent === label)!;

describe("the credential pages", () => {
  let root: Root;
  let calls: Array<[string, Record<string, unknown> | undefined]>;
  let replies: Record<string, (args?: Record<string, unknown>) => unknown>;
  const invoke = async <T,>(name: string, args?: Record<string, unknown>) => {
    calls.push([name, args]);
    return (replies[name] ? replies[name](args) : null) as T;
  };
  const render = async (page: React.ReactNode) => {
    act(() => root.render(withServices(<>{page}<ModalHost /></>, invoke)));
    await settle();
  };
  const named = (name: string) => calls.filter(([n]) => n === name).map(([, a]) => a);

  beforeEach(() => {
    for (const store of [useHostStore, useModalStore, useSettingsStore, useWorkspaceStore, useSystemProxyStore] as unknown as Array<{ setState(s: unknown, replace: true): void; getInitialState(): unknown }>) {
      store.setState(store.getInitialState(), true);
    }
    useToastStore.setState({ toasts: [] });
    calls = [];
    replies = {};
    root = createRoot(document.body.appendChild(document.createElement("div")));
  });
  afterEach(() => act(() => root.unmount()));

  it("adds only a key whose fingerprint can be read", async () => {
    replies.key_fingerprint = (args) => (args!.keyPath === "/k/good" ? { fingerprint: "SHA256:abc", keyType: "ssh-ed25519" } : Promise.reject({ code: "error.fallback", detail: "no such file" }));
    await render(<KeysPage />);
    type('input[name="keyPath"]', "  /k/bad ");
    await click($('[data-action="add-key"]')!);
    expect($(".modal-title")?.textContent).toBe("无法读取该私钥");
    expect(getSettings().sshKeys).toEqual([]);
    await click(button("确定", ".modal"));

    type('input[name="keyPath"]', " /k/good ");
    await click($('[data-action="add-key"]')!);
    expect(getSettings().sshKeys).toMatchObject([{ path: "/k/good" }]);
    expect($(".key-fingerprint")?.textContent).toBe("ssh-ed25519 SHA256:abc");
  });

  it("keeps secrets out of the page: stores, marks old entries for rotation and removes entries whose secret is gone", async () => {
    const day = 86_400_000;
    act(() =>
      useSettingsStore.getState().set("vaultEntries", [
        { id: "vault-old", label: "old", createdAt: 0, updatedAt: Date.now() - 91 * day },
        { id: "vault-new", label: "new", createdAt: 0, updatedAt: Date.now() - 90 * day + 60_000 },
      ]),
    );
    replies.vault_delete = () => Promise.reject({ code: "error.fallback", detail: "missing" });
    await render(<KeysPage />);
    expect(all(".vault-entry .rotation-due")).toEqual(["建议轮换（91 天）"]);

    type('input[name="vaultLabel"]', " db ");
    type('input[name="vaultSecret"]', "Abcdefghijk1");
    expect($(".password-strength")?.textContent).toBe("强度：很强（按长度与字符种类评估）");
    await click($('[data-action="vault-save"]')!);
    const [stored] = named("vault_set");
    expect(stored).toEqual({ id: expect.stringMatching(/^vault-/), secret: "Abcdefghijk1" });
    expect(getSettings().vaultEntries.at(-1)).toMatchObject({ id: stored!.id, label: "db" });
    expect($<HTMLInputElement>('input[name="vaultSecret"]')!.value).toBe("");

    await click(button("删除", '.vault-entry[data-vault-id="vault-old"]'));
    await click(button("删除", ".modal"));
    expect(getSettings().vaultEntries.map((e) => e.id)).not.toContain("vault-old");
    expect(named("vault_get")).toEqual([]);
  });

  it("lists the hosts' stored secrets by host, marking one the vault no longer holds", async () => {
    act(() =>
      useHostStore.getState().replace(
        [
          savedHost("web", { name: "Web", auth: { type: "password", passwordId: "password-a" } }),
          savedHost("db", { name: "", host: "db.example", auth: { type: "key", keyPath: "/k", passphraseId: "passphrase-b" } }),
          savedHost("plain", { auth: { type: "password" } }),
        ],
        [],
      ),
    );
    replies.vault_list = () => ["passphrase-b", "vault-x"];
    await render(<KeysPage />);
    expect([...document.querySelectorAll<HTMLElement>(".vault-entry.host-secret")].map((row) => row.dataset.vaultId)).toEqual(["password-a", "passphrase-b"]);
    expect(all(".host-secret .settings-item-text")).toEqual(["Web主机登录密码保险箱中没有此密码，请在会话配置中重新设置", "db.example主机私钥口令"]);
    expect($(".vault .settings-empty")).toBeNull();
  });

  it("lists trusted keys with IPv6 addresses in brackets and asks again after removing one", async () => {
    let listed = [
      { id: "1", host: "::1", port: 2222, keyType: "ssh-ed25519", fingerprint: "SHA256:x" },
      { id: "2", host: "example.org", port: 22, keyType: "ssh-rsa", fingerprint: "SHA256:y" },
    ];
    replies.known_hosts_list = () => listed;
    replies.known_hosts_remove = (args) => {
      listed = listed.filter((e) => e.id !== args!.entryId);
      return null;
    };
    replies.ssh_agent_status = () => ({ available: true, keys: [] });
    await render(<KeysPage />);
    expect(all(".known-host .settings-item-text span")).toEqual(["[::1]:2222", "example.org:22"]);
    expect($(".agent-state")?.textContent).toContain("Agent 已连接，尚未加载密钥。");
    await click(button("删除", ".known-host"));
    expect($(".modal-body")?.textContent).toBe("确定删除 [::1]:2222 的 SSH 主机密钥？下次连接时将重新要求核验。");
    await click(button("删除", ".modal"));
    expect(named("known_hosts_remove")).toEqual([{ entryId: "1" }]);
    expect(all(".known-host .settings-item-text span")).toEqual(["example.org:22"]);
  });

  it("refuses a proxy with port 0 and keeps a typed password in the vault only", async () => {
    await render(<NetworkPage />);
    await click($('[data-action="new-proxy"]')!);
    const fields = [...document.querySelectorAll<HTMLInputElement>(".proxy-profile-form [name]")].map((f) => [f.getAttribute("name"), f.labels?.[0]?.querySelector("span")?.textContent]);
    expect(fields).toEqual([
      ["proxyName", "名称"], ["proxyKind", "类型"], ["proxyHost", "主机"], ["proxyPort", "端口"], ["proxyUsername", "用户名（可选）"], ["proxyPassword", "密码（可选）"],
    ]);
    type('input[name="proxyName"]', "socks");
    type('select[name="proxyKind"]', "socks5");
    type('input[name="proxyHost"]', "127.0.0.1");
    type('input[name="proxyPort"]', "0");
    expect($(".proxy-profile-form .settings-error")?.textContent).toBe("端口必须在 1–65535 之间");
    expect($<HTMLButtonElement>('[data-action="proxy-save"]')!.disabled).toBe(true);
    type('input[name="proxyPort"]', "1080");
    type('input[name="proxyPassword"]', "pw");
    await click($('[data-action="proxy-save"]')!);
    const [profile] = getSettings().proxyProfiles;
    expect(profile).toMatchObject({ name: "socks", kind: "socks5", host: "127.0.0.1", port: 1080, passwordId: expect.any(String) });
    expect(named("vault_set")).toEqual([{ id: profile.passwordId, secret: "pw" }]);
    expect(JSON.stringify(getSettings())).not.toContain('"pw"');
  });

  it("falls back to off without profiles; switching to a profile asks to reconnect the live hosts it moves", async () => {
    useHostStore.getState().replace([savedHost("web"), savedHost("db"), savedHost("idle")], []);
    useWorkspaceStore.setState({
      panes: {
        a: { id: "a", kind: "ssh", hostId: "web", status: "connected", cols: 80, rows: 24 },
        b: { id: "b", kind: "ssh", hostId: "db", status: "connected", cols: 80, rows: 24 },
      },
    } as never);
    act(() => useSettingsStore.getState().set("hostProxyRules", { db: { mode: "off" } }));
    await render(<NetworkPage />);
    type('select[name="globalProxyMode"]', "profile");
    expect(getSettings().globalProxyMode).toBe("off");
    expect(useToastStore.getState().toasts.at(-1)?.title).toBe("尚未定义任何代理，全局代理已回退到「禁用」。请先在「管理代理」中添加代理。");

    act(() => useSettingsStore.getState().set("proxyProfiles", [{ id: "p", name: "ms", kind: "socks5", host: "127.0.0.2", port: 1080 }]));
    type('select[name="globalProxyMode"]', "profile");
    await settle();
    expect(getSettings()).toMatchObject({ globalProxyMode: "profile", globalProxyProfileId: "p" });
    expect(useToastStore.getState().toasts.at(-1)).toMatchObject({ title: "代理设置已应用", description: "SOCKS5 127.0.0.2:1080" });
    expect($(".modal-title")?.textContent).toBe("代理设置已变更");
    expect(all(".proxy-reconnect li")).toEqual(["web"]);
    await click(button("重连", ".modal"));
    expect(named("connection_reconnect")).toEqual([{ hostId: "web", host: expect.objectContaining({ id: "web" }) }]);
  });

  it("deleting a profile drops the rules and the global choice that named it", async () => {
    useHostStore.getState().replace([savedHost("web")], []);
    act(() => {
      const set = useSettingsStore.getState().set;
      set("proxyProfiles", [{ id: "p", name: "ms", kind: "http", host: "h", port: 3128 }]);
      set("globalProxyMode", "profile");
      set("globalProxyProfileId", "p");
      set("hostProxyRules", { web: { mode: "profile", profileId: "p" }, other: { mode: "off" } });
    });
    await render(<NetworkPage />);
    await click(button("删除", ".proxy-profile"));
    expect($(".modal-body")?.textContent).toBe("确定要删除代理「ms」吗？引用此代理的全局 / 主机规则会自动回退。");
    await click(button("删除", ".modal"));
    expect(getSettings()).toMatchObject({ proxyProfiles: [], globalProxyProfileId: null, hostProxyRules: { other: { mode: "off" } } });
  });
});
