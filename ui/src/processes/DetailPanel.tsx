// The selected process, service or cron entry with every field its record has.
import { useTranslation } from "react-i18next";

import type { ViewState } from "./processServicesController";
import { enablementText, serviceStateText } from "./serviceWords";

function selectedRecord(state: ViewState, t: (key: string) => string): Array<[string, string]> | null {
  const { selection } = state;
  if (selection === null) return null;
  if (state.tab === "processes") {
    const p = state.processes.find((x) => String(x.pid) === selection);
    return p ? [["pid", String(p.pid)], ["user", p.user], ["pcpu", `${p.pcpu}%`], ["pmem", `${p.pmem}%`], ["etime", p.etime], ["comm", p.comm], ["args", p.args]] : null;
  }
  if (state.tab === "services") {
    const s = state.services.find((x) => x.name === selection);
    return s ? [["name", s.name], ["description", s.description], ["state", serviceStateText(s.state, t)], ["kind", s.kind], ["enabled", enablementText(s.enabled, t)]] : null;
  }
  const c = state.cron?.entries.find((x) => x.id === selection);
  return c ? [["schedule", c.schedule], ["command", c.command], ["user", c.user ?? ""], ["source", c.sourceFile ?? c.source], ["enabled", String(c.enabled)]] : null;
}

export function DetailPanel({ state, onClose }: { state: ViewState; onClose(): void }) {
  const { t } = useTranslation();
  const fields = selectedRecord(state, t);
  if (!fields) return null;
  return (
    <aside className="proc-detail" aria-label={t("procView.detail.title")}>
      <header>
        <h3>{t("procView.detail.title")}</h3>
        <button type="button" aria-label={t("procView.detail.close")} onClick={onClose}>
          ×
        </button>
      </header>
      <dl>
        {fields.map(([key, value]) => (
          <div key={key}>
            <dt>{key === "args" ? t("procView.detail.args") : t(`procView.columns.${key}`)}</dt>
            <dd>{value}</dd>
          </div>
        ))}
      </dl>
    </aside>
  );
}
