import { describe, expect, it } from "vitest";

import { t } from "../i18n";
import { runServiceAction, type ActionDeps } from "./hostActions";
import type { ServiceEntry } from "./records";

const ssh: ServiceEntry = { name: "ssh", description: "", state: "running", kind: "sysv", enabled: "unknown" };

function deps(reply: () => Promise<unknown>) {
  const seen = { questions: [] as Array<{ title: string; danger: boolean }>, notices: [] as string[], reloads: 0 };
  const value: ActionDeps = {
    invoke: (() => reply()) as ActionDeps["invoke"],
    t,
    describe: (e) => String(e),
    confirm: async (q) => (seen.questions.push({ title: q.title, danger: q.danger }), true),
    notice: { show: (n) => (seen.notices.push(`${n.kind}: ${n.title}${n.description ? ` / ${n.description}` : ""}`), 1), update: () => {} },
    reload: () => void seen.reloads++,
  };
  return { value, seen };
}

describe("service actions", () => {
  it.each([
    ["start", { backend: "sysv", probe: "" }, false, "success: ssh 已启动（已通过 SysV 操作）"],
    ["stop", { backend: "systemd", probe: "" }, true, "success: ssh 已停止（已通过 systemd 操作）"],
    ["restart", { backend: "other", probe: "" }, true, "success: ssh 已重启（已通过 SysV 操作）"],
  ] as const)("%s asks (danger %s) and names the backend", async (action, info, danger, notice) => {
    const { value, seen } = deps(async () => info);
    await runServiceAction(value, { sessionId: "s1", host: "web" }, ssh, action);
    expect(seen.questions).toEqual([{ title: t(`procView.service.${action}.title`, { name: "ssh" }), danger }]);
    expect(seen.notices).toEqual([notice]);
    expect(seen.reloads).toBe(1);
  });

  it("tells a failure with the error and reloads nothing", async () => {
    const { value, seen } = deps(() => Promise.reject("svc.restart_failed: ssh exit=1 stderr="));
    await runServiceAction(value, { sessionId: "s1", host: "web" }, ssh, "restart");
    expect(seen.notices).toEqual(["error: 重启 ssh 失败 / svc.restart_failed: ssh exit=1 stderr="]);
    expect(seen.reloads).toBe(0);
  });
});
