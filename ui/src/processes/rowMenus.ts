// The row menus of the three tables. Every entry that changes the host is disabled while the
// file session is not online.
import type { MenuItem } from "../components/workspace/PopupMenu";
import { deletedLines } from "./crontabEdits";
import { endProcess, runServiceAction, type ActionDeps, type ActionTarget, type ServiceVerb } from "./hostActions";
import { isEditableCron, type CronEntry, type ProcessEntry, type ServiceEntry } from "./records";

export interface MenuContext {
  deps: ActionDeps;
  target: ActionTarget;
  actionable: boolean;
  cronAvailable: boolean;
  rawLines: readonly string[];
  saveLines(lines: string[]): Promise<boolean>;
  toggleCron(entry: CronEntry): void;
  editCron(entry: CronEntry & { lineIndex: number }): void;
  copy(text: string): void;
}

export const processMenu = ({ deps, target, actionable }: MenuContext, p: ProcessEntry): MenuItem[] => [
  { label: deps.t("procView.kill.action"), data: { action: "kill" }, disabled: !actionable, onSelect: () => void endProcess(deps, target, p) },
];

export const serviceMenu = ({ deps, target, actionable }: MenuContext, s: ServiceEntry): MenuItem[] =>
  (["start", "stop", "restart"] as ServiceVerb[]).map((verb) => ({
    label: deps.t(`procView.service.${verb}.action`),
    data: { action: verb },
    className: verb === "stop" ? "danger" : undefined,
    disabled: !actionable,
    onSelect: () => void runServiceAction(deps, target, s, verb),
  }));

// System and cron.d entries are read-only here: their command can only be copied.
export function cronMenu(ctx: MenuContext, c: CronEntry): MenuItem[] {
  const { deps, target, actionable } = ctx;
  const t = deps.t;
  const copy = { label: t("procView.cron.copy"), data: { action: "copy" }, onSelect: () => ctx.copy(c.command) };
  if (!isEditableCron(c)) return [copy];
  const confirmDelete = async () => {
    const body = t("procView.cron.deleteBody", { host: target.host, schedule: c.schedule, command: c.command });
    if (await deps.confirm({ title: t("procView.cron.delete"), body, danger: true })) await ctx.saveLines(deletedLines(ctx.rawLines, c));
  };
  return [
    { label: t(c.enabled ? "procView.cron.disable" : "procView.cron.enable"), data: { action: "toggle" }, disabled: !actionable, onSelect: () => ctx.toggleCron(c) },
    ...(ctx.cronAvailable ? [{ label: t("procView.cron.edit"), data: { action: "edit" }, disabled: !actionable, onSelect: () => ctx.editCron(c) }] : []),
    { label: t("procView.cron.delete"), data: { action: "delete" }, className: "danger", disabled: !actionable, onSelect: () => void confirmDelete() },
  ];
}
