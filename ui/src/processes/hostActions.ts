// What the view's row menus and forms do on the host: each asks first where it can hurt,
// runs one command, tells the outcome and reloads the list it changed.
import type { Invoke } from "../bridge";
import type { ToastInput } from "../stores/toastStore";
import { crontabContent } from "./crontabEdits";
import { isSystemProcess, type ProbeInfo, type ProcessEntry, type ServiceEntry } from "./records";

type Translate = (key: string, values?: Record<string, unknown>) => string;

export interface ActionDeps {
  invoke: Invoke;
  t: Translate;
  describe(error: unknown): string;
  confirm(request: { title: string; body: string; danger: boolean }): Promise<boolean>;
  notice: {
    show(input: ToastInput): number;
    update(id: number, patch: Partial<ToastInput>): void;
  };
  // Reloads the list of a tab after a change.
  reload(): void;
}

export interface ActionTarget {
  sessionId: string;
  // The host as the texts name it.
  host: string;
}

const SUCCESS_MS = 2400;
const FAILURE_MS = 3600;

export async function endProcess(deps: ActionDeps, target: ActionTarget, process: ProcessEntry): Promise<void> {
  const { t } = deps;
  const values = { pid: process.pid, comm: process.comm, host: target.host };
  const kind = isSystemProcess(process.pid) ? "system" : "ordinary";
  const confirmed = await deps.confirm({ title: t(`procView.kill.${kind}Title`, values), body: t(`procView.kill.${kind}Body`, values), danger: true });
  if (!confirmed) return;
  try {
    const detail = await deps.invoke<string>("kill_process", { sessionId: target.sessionId, pid: process.pid, graceMs: 1500 });
    deps.notice.show({ kind: "success", title: t("procView.kill.done", { pid: process.pid, detail }), duration: SUCCESS_MS });
    deps.reload();
  } catch (error) {
    deps.notice.show({ kind: "error", title: t("procView.kill.failed"), description: deps.describe(error), duration: FAILURE_MS });
  }
}

export type ServiceVerb = "start" | "stop" | "restart";

export async function runServiceAction(deps: ActionDeps, target: ActionTarget, service: ServiceEntry, action: ServiceVerb): Promise<void> {
  const { t } = deps;
  const values = { name: service.name, host: target.host };
  const confirmed = await deps.confirm({
    title: t(`procView.service.${action}.title`, values),
    body: t(`procView.service.${action}.body`, values),
    danger: action !== "start",
  });
  if (!confirmed) return;
  try {
    const info = await deps.invoke<ProbeInfo>("service_action", { sessionId: target.sessionId, name: service.name, action });
    const backend = info?.backend === "systemd" ? "systemd" : "SysV";
    deps.notice.show({
      kind: "success",
      title: t(`procView.service.${action}.done`, values) + t("procView.service.via", { backend }),
      duration: SUCCESS_MS,
    });
    deps.reload();
  } catch (error) {
    deps.notice.show({ kind: "error", title: t(`procView.service.${action}.failed`, values), description: deps.describe(error), duration: FAILURE_MS });
  }
}

// The whole crontab goes at once; the list is read back so ids and line indices stay true.
export async function saveCrontab(deps: ActionDeps, target: ActionTarget, lines: readonly string[]): Promise<boolean> {
  const { t } = deps;
  const id = deps.notice.show({ kind: "info", title: t("procView.cron.saving"), duration: null });
  try {
    await deps.invoke("save_user_crontab", { sessionId: target.sessionId, content: crontabContent(lines) });
    deps.notice.update(id, { kind: "success", title: t("procView.cron.saved"), duration: SUCCESS_MS });
    deps.reload();
    return true;
  } catch (error) {
    deps.notice.update(id, { kind: "error", title: t("procView.cron.saveFailed"), description: deps.describe(error), duration: FAILURE_MS });
    return false;
  }
}
