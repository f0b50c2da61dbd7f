// The per-path results of a task's transfers, as the core collected them, with a retry on
// each path that failed. Loaded again whenever a part reports more results or ends.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";

import { describeError } from "../i18n";
import { toast } from "../stores/toastStore";
import type { DockDeps } from "./transferActions";
import { canRetryPath, loadResults, retryPath, withRetries, type ResultRow } from "./transferResults";
import { transferState, type TransferRecord, type TransferTask } from "./transferTasks";

export const taskParts = (task: TransferTask): TransferRecord[] => [...(task.aggregate ? [task.aggregate] : []), ...task.children];

export const hasResults = (parts: readonly TransferRecord[]) => parts.some((p) => p.managed && (p.detailCount ?? 0) > 0);

const rowKey = (row: ResultRow, index: number) => `${row.part.id}\n${index}`;

export function TransferResults({ task, known, deps }: { task: TransferTask; known: readonly TransferRecord[]; deps: DockDeps }) {
  const { t } = useTranslation();
  const parts = taskParts(task);
  const [rows, setRows] = useState<ResultRow[] | null>(null);
  // Rows whose retry was asked for: no second start while the first one's record is on its way.
  const [started, setStarted] = useState<ReadonlySet<string>>(new Set());
  const version = parts.map((p) => `${p.id}:${p.detailCount ?? 0}:${p.done ? 1 : 0}`).join(",");

  useEffect(() => {
    let live = true;
    loadResults(deps.invoke, parts, known).then(
      (loaded) => live && setRows(loaded),
      (error) => {
        if (!live) return;
        toast.error(t("dockResults.loadFailed"), describeError(error));
        setRows([]);
      },
    );
    return () => {
      live = false;
    };
    // The parts' results change only with their counts and ends.
  }, [version, deps]);

  const retry = (row: ResultRow, key: string) => {
    setStarted((s) => new Set(s).add(key));
    retryPath(deps, task.id, row).catch((error) => {
      toast.error(t("dock.retryFailed"), describeError(error));
      setStarted((s) => {
        const rest = new Set(s);
        rest.delete(key);
        return rest;
      });
    });
  };

  const shown = rows && withRetries(rows, known);
  return (
    <section className="transfer-results" data-task-results={task.id} aria-label={t("dockResults.title")}>
      {shown && shown.length === 0 && <p className="transfer-results-empty">{t("dockResults.empty")}</p>}
      <ul>
        {shown?.map((row, index) => {
          const key = rowKey(row, index);
          return (
            <li key={key} className="transfer-result" data-result-path={row.path} data-outcome={row.outcome}>
              <span className="transfer-result-outcome">{t(`dockResults.outcome.${row.outcome}`, { defaultValue: row.outcome })}</span>
              <span className="transfer-result-path" title={row.target ? `${row.path} → ${row.target}` : row.path}>
                {row.path}
              </span>
              <span className="transfer-result-message">{row.message ?? ""}</span>
              {row.retried ? (
                <span className="transfer-result-retried" data-retry-state={transferState(row.retried)}>
                  {t("dockResults.retried")}
                </span>
              ) : (
                canRetryPath(row) && (
                  <button type="button" data-action="retry-path" disabled={started.has(key)} onClick={() => retry(row, key)}>
                    {t("dockResults.retryPath")}
                  </button>
                )
              )}
            </li>
          );
        })}
      </ul>
    </section>
  );
}
