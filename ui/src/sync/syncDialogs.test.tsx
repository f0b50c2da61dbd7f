import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import "../i18n";
import { ModalHost } from "../components/ModalHost";
import { savedHost } from "../connections/testHosts";
import { withServices } from "../services/services.testSupport";
import { useModalStore } from "../stores/modalStore";
import { useToastStore } from "../stores/toastStore";
import { CompareDialog } from "./CompareDialog";
import { newRule } from "./ruleModel";
import { RuleForm } from "./RuleForm";
import { RulesDialog } from "./RulesDialog";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const $ = <T extends Element = HTMLElement>(selector: string) => document.querySelector<T>(selector);
const flush = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));
const click = async (selector: string) => {
  const target = $(selector);
  if (!target) throw new Error(`no ${selector}`);
  await act(async () => (target as HTMLElement).click());
  await flush();
};
const modalTitle = () => $(".modal-title")?.textContent ?? null;
const answer = async (label: string) => {
  const button = [...document.querySelectorAll<HTMLElement>(".modal .modal-buttons button")].find((b) => b.textContent === label);
  if (!button) throw new Error(`no question button ${label}; question: ${modalTitle()}`);
  await act(async () => button.click());
  await flush();
};
const typeInto = async (selector: string, text: string) => {
  const field = $<HTMLInputElement>(selector)!;
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, text);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
};

const TARGET = { sessionId: "s1", hostId: "web", hostName: "web", localPath: "/home/me/site", remotePath: "/srv/site" };

describe("sync dialogs", () => {
  let root: Root;
  let container: HTMLElement;
  let calls: Array<[string, Record<string, unknown>]>;
  let replies: Record<string, (args: Record<string, unknown>) => unknown>;

  const invoke = async <T,>(name: string, args: Record<string, unknown> = {}): Promise<T> => {
    calls.push([name, args]);
    const reply = replies[name];
    return (reply ? reply(args) : null) as T;
  };
  const render = async (node: React.ReactNode) => {
    act(() => root.render(withServices(<>{node}<ModalHost /></>, invoke)));
    await flush();
  };
  const sent = (name: string) => calls.filter(([n]) => n === name).map(([, args]) => args);

  beforeEach(() => {
    calls = [];
    replies = {};
    useModalStore.setState(useModalStore.getInitialState(), true);
    useToastStore.setState(useToastStore.getInitialState(), true);
    container = document.body.appendChild(document.createElement("div"));
    root = createRoot(container);
  });
  afterEach(() => {
    act(() => root.unmount());
    container.remove();
  });

  it("compares the panes' folders and applies a selected deletion only after both questions", async () => {
    replies.sftp_compare_progress = () => ({
      planId: "p1",
      changes: [
        { path: "index.html", action: "changed", size: 10, directory: false },
        { path: "old.css", action: "delete", size: 5, directory: false },
        { path: "same.txt", action: "unchanged", size: 1, directory: false },
      ],
      skipped: [],
    });
    replies.sftp_sync = () => [{ path: "index.html", target: "/srv/site/index.html", outcome: "completed", message: null }, { path: "old.css", target: null, outcome: "completed", message: null }];
    const applied = vi.fn();
    await render(<CompareDialog target={TARGET} onClose={() => {}} onApplied={applied} />);
    await click('[data-sync-dialog="compare"] input[name="mirror"]');
    await click('[data-action="compare"]');
    expect(sent("sftp_compare_progress")[0].request).toMatchObject({
      sessionId: "s1",
      localPath: "/home/me/site",
      remotePath: "/srv/site",
      direction: "upload",
      excludes: [".git", "node_modules", "*.ombrel-part"],
      mirror: true,
      presentation: { hostId: "web", hostName: "web" },
    });
    expect($<HTMLInputElement>('[data-change-path="same.txt"] input')!.disabled).toBe(true);
    expect($<HTMLInputElement>('[data-change-path="old.css"] input')!.checked).toBe(false);

    await click('[data-change-path="old.css"] input');
    await click('[data-action="sync"]');
    expect(modalTitle()).toBe("应用预览中勾选的 2 项变化？");
    await answer("确定");
    expect(modalTitle()).toBe("永久删除目标端独有的 1 项？排除规则命中的路径会保留。");
    expect(sent("sftp_sync")).toEqual([]);
    await answer("确定");
    const [request] = sent("sftp_sync");
    expect(request).toMatchObject({ planId: "p1", selected: ["index.html", "old.css"], allowDeletes: true });
    expect(request).not.toHaveProperty("confirmedDeletes"); // one file of three
    expect(applied).toHaveBeenCalled();
    expect($('[data-result-path="same.txt"] .sync-message')!.textContent).toBe("未变化");
    expect($('[data-sync-dialog="compare"] [data-action="sync"]')!.hasAttribute("disabled")).toBe(true);
  });

  it("sends nothing when the deletion question is declined, and refuses a plan with a blocked row", async () => {
    replies.sftp_compare_progress = () => ({ planId: "p2", changes: [{ path: "x", action: "delete", size: 1, directory: false }], skipped: [] });
    await render(<CompareDialog target={TARGET} onClose={() => {}} onApplied={() => {}} />);
    await click('[data-action="compare"]');
    await click('[data-change-path="x"] input');
    await click('[data-action="sync"]');
    await answer("确定");
    await answer("取消");
    expect(sent("sftp_sync")).toEqual([]);

    replies.sftp_compare_progress = () => ({ planId: "p3", changes: [{ path: "a", action: "new", size: 1, directory: false }, { path: "b", action: "blocked", size: 0, directory: true }], skipped: [] });
    await click('[data-action="compare"]');
    expect($<HTMLInputElement>('[data-change-path="a"] input')!.checked).toBe(true);
    expect($('[data-action="sync"]')!.hasAttribute("disabled")).toBe(true);
    expect($(".sync-refusal")!.textContent).toBe("存在类型冲突的路径，无法同步。");
  });

  it("asks again with the counts before a mirror deletes most of the target's files", async () => {
    replies.sftp_compare_progress = () => ({
      planId: "p4",
      changes: [
        { path: "a.txt", action: "delete", size: 1, directory: false },
        { path: "b.txt", action: "delete", size: 1, directory: false },
        { path: "c.txt", action: "unchanged", size: 1, directory: false },
        { path: "new.txt", action: "new", size: 1, directory: false },
      ],
      skipped: [],
    });
    replies.sftp_sync = () => [];
    await render(<CompareDialog target={TARGET} onClose={() => {}} onApplied={() => {}} />);
    const deleteBoth = async () => {
      await click('[data-action="compare"]');
      await click('[data-change-path="a.txt"] input');
      await click('[data-change-path="b.txt"] input');
      await click('[data-action="sync"]');
      await answer("确定");
      await answer("确定");
    };
    await deleteBoth();
    expect(modalTitle()).toBe("这将删除目标端 2 / 3 个文件，超过一半。确定要删除吗？");
    await answer("取消");
    expect(sent("sftp_sync")).toEqual([]);

    await deleteBoth();
    await answer("删除这些文件");
    expect(sent("sftp_sync")).toEqual([expect.objectContaining({ planId: "p4", selected: ["a.txt", "b.txt", "new.txt"], allowDeletes: true, confirmedDeletes: 2 })]);
  });

  it("shows a halted rule's counts, lets the next run go on for them, and lists results in its own words", async () => {
    const rule = newRule({ id: "r1", host: { id: "web", name: "web" }, localFolder: "/a", remoteFolder: "/b" });
    const conflict = "conflict: both sides changed, target-only edit, type mismatch or deletion not authorized; neither copy overwritten";
    const row = { rule, lastRun: 1700000000, results: [{ path: "notes/2024/plan.md", target: null, outcome: "failed", message: conflict }], remoteWatch: "active" };
    replies.sync_rules_list = () => [
      { ...row, status: "error", error: "error.fallback: sync halted: would delete 4 of 4 files on the remote side; nothing was deleted" },
      { ...row, rule: { ...rule, id: "r2" }, status: "error", error: "sftp.sync_path_missing: /a" },
    ];
    await render(<RulesDialog origin={{ hosts: [savedHost("web")], hostId: "web", localFolder: "/a", remoteFolder: "/b" }} onClose={() => {}} />);
    await flush();
    expect($('[data-rule-id="r1"] .sync-error')!.textContent).toBe("同步已暂停：本次将删除远程 4 / 4 个已同步的文件，尚未删除任何文件。");
    expect($('[data-rule-id="r2"] [data-action="go-on"]')).toBeNull();

    await click('[data-rule-id="r1"] [data-action="go-on"]');
    expect(modalTitle()).toBe("本次同步将删除远程 4 个文件，确定继续？");
    await answer("取消");
    expect(sent("sync_rule_scan")).toEqual([]);
    await click('[data-rule-id="r1"] [data-action="go-on"]');
    await answer("删除并继续");
    expect(sent("sync_rule_scan")).toEqual([{ ruleId: "r1", confirmedDeletes: 4 }]);

    await click('[data-rule-id="r1"] [data-action="results"]');
    const result = '[data-rule-id="r1"] [data-result-path="notes/2024/plan.md"]';
    expect($(`${result} .sync-outcome`)!.textContent).toBe("失败");
    expect($(`${result} .sync-message`)!.textContent).toBe("冲突：两端都有修改、仅目标端有修改、类型不一致或未授权删除；两端副本均未覆盖");
  });

  it("saves a rule that deletes on its own only after the authorisation question", async () => {
    const rule = newRule({ id: "r1", host: { id: "web", name: "web" }, localFolder: "/home/me/site", remoteFolder: null });
    const saved = vi.fn();
    await render(<RuleForm initial={rule} isNew hosts={[savedHost("web")]} onSaved={saved} onCancel={() => {}} />);
    await click('[data-action="save-rule"]');
    expect([...document.querySelectorAll<HTMLElement>("[data-problem-for]")].map((p) => p.dataset.problemFor)).toEqual(["name", "remotePath"]);
    await typeInto('input[name="name"]', "site");
    await typeInto('input[name="remotePath"]', "/srv/site");
    await click('input[name="propagateDeletes"]');
    await click('[data-action="save-rule"]');
    expect(modalTitle()).toBe("授权自动覆盖／删除？");
    await answer("取消");
    expect(sent("sync_rule_save")).toEqual([]);
    await click('[data-action="save-rule"]');
    await answer("授权并保存");
    expect(sent("sync_rule_save")).toEqual([{ rule: { ...rule, name: "site", remotePath: "/srv/site", propagateDeletes: true } }]);
    expect(saved).toHaveBeenCalled();
  });

  it("fills the local folder from the native folder dialog and keeps the typed one when it is dismissed or fails", async () => {
    const rule = newRule({ id: "r1", host: { id: "web", name: "web" }, localFolder: null, remoteFolder: "/srv/site" });
    await render(<RuleForm initial={{ ...rule, name: "site" }} isNew hosts={[savedHost("web")]} onSaved={() => {}} onCancel={() => {}} />);
    const localPath = () => $<HTMLInputElement>('input[name="localPath"]')!.value;
    await typeInto('input[name="localPath"]', "/home/me/typed");

    replies.pick_local_dir = () => null;
    await click('[data-action="choose-local-folder"]');
    expect(localPath()).toBe("/home/me/typed");
    replies.pick_local_dir = () => {
      throw "dialog channel closed: channel closed";
    };
    await click('[data-action="choose-local-folder"]');
    expect(localPath()).toBe("/home/me/typed");
    expect(useToastStore.getState().toasts.at(-1)).toMatchObject({ kind: "error", title: "无法选择文件夹" });

    replies.pick_local_dir = () => "/home/me/picked";
    await click('[data-action="choose-local-folder"]');
    expect(localPath()).toBe("/home/me/picked");
    expect(sent("pick_local_dir")).toHaveLength(3);
    await click('[data-action="save-rule"]');
    expect(sent("sync_rule_save")[0].rule).toMatchObject({ localPath: "/home/me/picked" });
  });

  it("pauses a listed rule by saving it disabled and shows why a save was refused", async () => {
    const rule = newRule({ id: "r1", host: { id: "web", name: "web" }, localFolder: "/a", remoteFolder: "/b" });
    replies.sync_rules_list = () => [{ rule, status: "watching", lastRun: null, results: [], error: null, remoteWatch: "active" }];
    replies.sync_rule_save = () => {
      throw "pause the rule and wait for the current operation before editing";
    };
    await render(<RulesDialog origin={{ hosts: [savedHost("web")], hostId: "web", localFolder: "/a", remoteFolder: "/b" }} onClose={() => {}} />);
    await flush();
    expect($('[data-rule-id="r1"] .sync-rule-watch')!.textContent).toBe("监听");
    expect($('[data-rule-id="r1"] .sync-rule-status')!.textContent).toBe("监听中");
    expect($('[data-rule-id="r1"] [data-action="delete"]')!.hasAttribute("disabled")).toBe(true);
    await click('[data-rule-id="r1"] [data-action="pause"]');
    expect(sent("sync_rule_save")).toEqual([{ rule: { ...rule, enabled: false } }]);
    expect(useToastStore.getState().toasts.at(-1)).toMatchObject({ kind: "error", title: "操作失败", description: "请先暂停规则并等待当前操作结束再编辑" });
  });
});
