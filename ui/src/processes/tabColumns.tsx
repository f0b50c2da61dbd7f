// The columns of the three tables, with their widths.
import type { Column } from "./ListTable";
import type { CronEntry, ProcessEntry, ServiceEntry } from "./records";
import { enablementText, serviceStateText } from "./serviceWords";

type Translate = (key: string) => string;

const percent = (value: number) => (Number.isFinite(value) ? `${value.toFixed(1)}%` : "—");

export function processColumns(t: Translate): Column<ProcessEntry>[] {
  const label = (key: string) => t(`procView.columns.${key}`);
  return [
    { key: "pid", label: label("pid"), width: 90, cell: (p) => p.pid },
    { key: "user", label: label("user"), width: 100, cell: (p) => p.user },
    { key: "pcpu", label: label("pcpu"), width: 70, cell: (p) => percent(p.pcpu) },
    { key: "pmem", label: label("pmem"), width: 70, cell: (p) => percent(p.pmem) },
    { key: "etime", label: label("etime"), width: 110, cell: (p) => p.etime },
    { key: "comm", label: label("comm"), width: 220, flexible: true, cell: (p) => <span title={p.args}>{p.args || p.comm}</span> },
  ];
}

export function serviceColumns(t: Translate): Column<ServiceEntry>[] {
  const label = (key: string) => t(`procView.columns.${key}`);
  return [
    { key: "name", label: label("name"), width: 220, flexible: true, cell: (s) => s.name },
    { key: "description", label: label("description"), width: 90, cell: (s) => <span title={s.description}>{s.description}</span> },
    { key: "state", label: label("state"), width: 80, cell: (s) => <span className={`service-state state-${s.state}`}>{serviceStateText(s.state, t)}</span> },
    { key: "kind", label: label("kind"), width: 90, cell: (s) => s.kind },
    { key: "enabled", label: label("enabled"), width: 70, cell: (s) => enablementText(s.enabled, t) },
  ];
}

export function cronColumns(t: Translate, toggle: (entry: CronEntry) => void, canEdit: (entry: CronEntry) => boolean): Column<CronEntry>[] {
  const label = (key: string) => t(`procView.columns.${key}`);
  return [
    {
      key: "enabled",
      label: label("enabled"),
      width: 60,
      cell: (c) => (
        <input
          type="checkbox"
          className="cron-enabled"
          aria-label={label("enabled")}
          checked={c.enabled}
          disabled={!canEdit(c)}
          onClick={(e) => e.stopPropagation()}
          onChange={() => toggle(c)}
        />
      ),
    },
    { key: "schedule", label: label("schedule"), width: 150, cell: (c) => <code>{c.schedule}</code> },
    { key: "command", label: label("command"), width: 320, flexible: true, cell: (c) => <span title={c.command}>{c.command}</span> },
    { key: "user", label: label("user"), width: 90, cell: (c) => c.user ?? "" },
    { key: "source", label: label("source"), width: 130, cell: (c) => c.sourceFile ?? c.source },
  ];
}
