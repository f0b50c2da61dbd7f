import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import "../i18n";
import { ModalHost } from "../components/ModalHost";
import { MenuHost } from "../components/workspace/PopupMenu";
import { savedHost } from "../connections/testHosts";
import { withServices } from "../services/services.testSupport";
import { useHostStore } from "../stores/hostStore";
import { useConnectionStore } from "../stores/liveStores";
import { useModalStore } from "../stores/modalStore";
import { useToastStore } from "../stores/toastStore";
import { ProcessServicesView } from "./ProcessServicesView";
import type { CronList } from "./records";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const $ = <T extends Element = HTMLElement>(selector: string) => document.querySelector<T>(selector);
const flush = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));
const click = async (element: Element | null) => {
  if (!element) throw new Error("nothing to click");
  await act(async () => (element as HTMLElement).click());
  await flush();
};
const menuEntry = (action: string) => $(`.popup-menu [data-action="${action}"]`);
const modalButton = (label: string) => [...document.querySelectorAll(".modal .modal-buttons button")].find((b) => b.textContent === label) ?? null;

function fill(selector: string, value: string) {
  const field = $<HTMLInputElement | HTMLTextAreaElement>(selector)!;
  const prototype = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  act(() => {
    Object.getOwnPropertyDescriptor(prototype, "value")!.set!.call(field, value);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

const cronList = (): CronList => ({
  probe: { available: true, detail: "command -v crontab → found" },
  userRawLines: ["MAILTO=me", "*/5 * * * * backup.sh"],
  entries: [
    { id: "user:1", source: "user", sourceFile: null, lineIndex: 1, user: null, schedule: "*/5 * * * *", command: "backup.sh", enabled: true },
    { id: "system:0", source: "system", sourceFile: null, lineIndex: null, user: "root", schedule: "17 * * * *", command: "run-parts /etc/cron.hourly", enabled: true },
  ],
});

describe("the processes and services view", () => {
  let root: Root;
  let container: HTMLElement;
  let calls: Array<[string, Record<string, unknown>]>;

  const answer = async <T,>(name: string, args: Record<string, unknown> = {}): Promise<T> => {
    calls.push([name, args]);
    const replies: Record<string, unknown> = {
      connection_session: "s1",
      probe_init_system: { backend: "sysv", probe: "systemctl absent or not running (); using service / /etc/init.d" },
      list_processes: [
        { pid: 1, user: "root", pcpu: 0, pmem: 0.1, etime: "10:00", comm: "init", args: "/sbin/init" },
        { pid: 10, user: "root", pcpu: 0, pmem: 0, etime: "10:00", comm: "rcu", args: "" },
      ],
      list_cron_jobs: cronList(),
      list_services: [
        [
          { name: "ssh.service", description: "OpenBSD Secure Shell server", state: "running", kind: "systemd", enabled: "enabled" },
          { name: "cups.service", description: "CUPS", state: "failed", kind: "systemd", enabled: "masked" },
          { name: "legacy", description: "", state: "up (pid 7)", kind: "sysv", enabled: "unknown" },
        ],
        { backend: "sysv", probe: "systemctl absent or not running (offline); using service / /etc/init.d" },
      ],
      kill_process: "TERM pid 10",
      save_user_crontab: null,
    };
    if (!(name in replies)) throw `not here: ${name}`;
    return replies[name] as T;
  };
  const render = async () => {
    act(() => root.render(withServices(<><ProcessServicesView /><MenuHost /><ModalHost /></>, answer)));
    await flush();
  };

  beforeEach(() => {
    calls = [];
    for (const store of [useHostStore, useConnectionStore, useModalStore, useToastStore] as unknown as Array<{ setState(s: unknown, r: true): void; getInitialState(): unknown }>) {
      store.setState(store.getInitialState(), true);
    }
    container = document.body.appendChild(document.createElement("div"));
    root = createRoot(container);
  });
  afterEach(() => {
    act(() => root.unmount());
    container.remove();
  });

  it("says so when there is no saved host and calls nothing", async () => {
    await render();
    expect($(".process-services-view")!.textContent).toContain("暂无远程主机");
    expect(calls).toEqual([]);
  });

  describe("with a connected host", () => {
    beforeEach(async () => {
      useHostStore.getState().replace([savedHost("web", { name: "" })], []);
      useConnectionStore.getState().apply("web", { hostId: "web", revision: 1, file: { status: "online", sessionId: "s1" } });
      await render();
    });

    it("asks the system-process question for pid 1 and the ordinary one for pid 10", async () => {
      expect($(".proc-probe")!.textContent).toBe("systemctl 不存在或未运行（），改用 service / /etc/init.d");
      await click($('[data-row-key="1"] .proc-row-menu'));
      await click(menuEntry("kill"));
      expect($(".modal-title")!.textContent).toBe("确定结束系统进程 1？");
      expect($(".modal-body")!.textContent).toContain("是 root@web.example:22 上的系统关键进程");
      await click(modalButton("取消"));
      expect(calls.some(([n]) => n === "kill_process")).toBe(false);

      await click($('[data-row-key="10"] .proc-row-menu'));
      await click(menuEntry("kill"));
      expect($(".modal-title")!.textContent).toBe("确定结束进程 10？");
      expect(modalButton("确定")!.className).toBe("danger");
      await click(modalButton("确定"));
      expect(calls.find(([n]) => n === "kill_process")![1]).toEqual({ sessionId: "s1", pid: 10, graceMs: 1500 });
      expect(useToastStore.getState().toasts.map((t) => t.title)).toContain("进程 10 已结束（TERM pid 10）");
    });

    it("shows the services' states, enablement and the probe in the interface language", async () => {
      await click($('[data-tab="services"]'));
      const cells = (key: string) => [...document.querySelectorAll(`.proc-row:not(.proc-head) .cell-${key}`)].map((c) => c.textContent);
      expect(cells("state")).toEqual(["失败", "up (pid 7)", "运行中"]);
      expect(cells("enabled")).toEqual(["已屏蔽", "未知", "已启用"]);
      expect($(".proc-probe")!.textContent).toBe("systemctl 不存在或未运行（offline），改用 service / /etc/init.d");
    });

    it("edits only the user's crontab and refuses a form that would add a second line", async () => {
      await click($('[data-tab="cron"]'));
      expect(document.querySelectorAll(".proc-row:not(.proc-head)")).toHaveLength(2);

      await click($('[data-row-key="system:0"] .proc-row-menu'));
      expect([...document.querySelectorAll(".popup-menu [data-action]")].map((e) => e.getAttribute("data-action"))).toEqual(["copy"]);

      await click($('[data-row-key="user:1"] .cron-enabled'));
      expect(calls.filter(([n]) => n === "save_user_crontab").map(([, a]) => a.content)).toEqual(["MAILTO=me\n# */5 * * * * backup.sh"]);

      await click($('[data-action="add-cron"]'));
      fill('.cron-form input[name="schedule"]', "* * * *");
      fill('.cron-form textarea[name="command"]', "job.sh");
      await click($('[data-action="save-cron"]'));
      expect($(".cron-form-error")!.textContent).toBe("调度表达式无效");
      fill('.cron-form input[name="schedule"]', "@daily");
      fill('.cron-form textarea[name="command"]', "job.sh\n* * * * * evil.sh");
      await click($('[data-action="save-cron"]'));
      expect($(".cron-form-error")!.textContent).toBe("命令不能包含换行");
      expect(calls.filter(([n]) => n === "save_user_crontab")).toHaveLength(1);

      fill('.cron-form textarea[name="command"]', "job.sh");
      await click($('[data-action="save-cron"]'));
      expect(calls.filter(([n]) => n === "save_user_crontab").at(-1)![1].content).toBe("MAILTO=me\n*/5 * * * * backup.sh\n@daily job.sh");
      expect($(".cron-form")).toBeNull();
    });
  });
});
