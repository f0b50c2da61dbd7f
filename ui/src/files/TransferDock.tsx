// "传输任务": every transfer grouped into the tasks of the actions that started them, with
// state filters, a search, pause, resume, cancel and retry on each transfer and on each task,
// and the per-path results of a task.
import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";

import { describeError } from "../i18n";
import { useServices } from "../services/ServicesContext";
import { useTransferStore } from "../stores/liveStores";
import { useHostStore } from "../stores/hostStore";
import { useSettingsStore } from "../stores/settingsStore";
import { toast } from "../stores/toastStore";
import { formatSize } from "./format";
import { useFileWorkspace } from "./fileWorkspaceStore";
import { rowActions, runDockAction, taskTargets, type DockAction, type DockDeps } from "./transferActions";
import { hasResults, taskParts, TransferResults } from "./TransferResults";
import { useFailedStarts } from "./transferStarts";
import { filterTasks, groupTasks, rowState, sortTasks, transferState, type DockFilter, type DockSort, type TransferRecord } from "./transferTasks";

const FILTERS: DockFilter[] = ["all", "running", "paused", "error", "done"];
const TASK_ACTIONS = [
  ["pause", "task-pause", "dockResults.taskPause"],
  ["resume", "task-resume", "dockResults.taskResume"],
  ["cancel", "task-cancel", "dockResults.taskCancel"],
  ["retry", "retry-failed", "dockResults.retryFailedParts"],
] as const;

function useTransfers(): TransferRecord[] {
  const kept = useTransferStore((s) => s.byId);
  const failed = useFailedStarts((s) => s.byId);
  return useMemo(() => [...(Object.values(kept) as unknown as TransferRecord[]), ...Object.values(failed)], [kept, failed]);
}

function progressText(r: TransferRecord, t: (k: string, v?: Record<string, unknown>) => string): string {
  if (r.waitingForConnection) return t("dock.waiting");
  if (r.queued) return t("dock.queued");
  if (r.kind === "dir" && r.totalFiles) return `${r.completedFiles ?? 0} / ${r.totalFiles}`;
  const sizes = `${formatSize(r.transferred ?? 0)} / ${formatSize(r.total ?? 0)}`;
  const running = transferState(r) === "running" && r.bytesPerSecond;
  return running ? `${sizes} · ${formatSize(r.bytesPerSecond ?? 0)}/s${r.etaSeconds ? ` · ${t("dock.remaining", { s: Math.round(r.etaSeconds) })}` : ""}` : sizes;
}

function percent(r: TransferRecord): number {
  if (rowState(r) === "skipped") return 0;
  return r.total ? Math.min(100, Math.floor(((r.transferred ?? 0) / r.total) * 100)) : transferState(r) === "done" ? 100 : 0;
}

function rowText(r: TransferRecord, t: (k: string, v?: Record<string, unknown>) => string): string {
  const state = rowState(r);
  if (state === "error") return r.error ?? "";
  return state === "skipped" ? t("dock.skipped") : progressText(r, t);
}

export function TransferDock() {
  const { t } = useTranslation();
  const { core } = useServices();
  const collapsed = useSettingsStore((s) => s.settings.dockCollapsed);
  const added = useTransferStore((s) => s.added);
  const failedCount = useFailedStarts((s) => Object.keys(s.byId).length);
  const transfers = useTransfers();
  const [filter, setFilter] = useState<DockFilter>("all");
  const [search, setSearch] = useState("");
  const [sort, setSort] = useState<DockSort>("time");
  const [resultsOf, setResultsOf] = useState<string | null>(null);
  const dock = useRef<HTMLElement>(null);
  const setCollapsed = (value: boolean) => useSettingsStore.getState().set("dockCollapsed", value);

  // A transfer that appears opens the dock.
  const seen = useRef({ added, failedCount });
  useEffect(() => {
    if (added > seen.current.added || failedCount > seen.current.failedCount) setCollapsed(false);
    seen.current = { added, failedCount };
  }, [added, failedCount]);

  useEffect(() => {
    if (collapsed) return;
    const outside = (e: MouseEvent) => dock.current && !dock.current.contains(e.target as Node) && !(e.target as HTMLElement).closest?.(".modal, .popup-menu, .toast-host") && setCollapsed(true);
    document.addEventListener("mousedown", outside);
    return () => document.removeEventListener("mousedown", outside);
  }, [collapsed]);

  // Newest first: records are held in the order they arrived.
  const tasks = useMemo(() => groupTasks([...transfers].reverse()), [transfers]);
  const shown = sortTasks(filterTasks(tasks, filter, search), sort);
  const counts = Object.fromEntries(FILTERS.map((f) => [f, filterTasks(tasks, f, "").length]));
  const running = counts.running;

  const deps = useMemo<DockDeps>(
    () => ({
      invoke: core.invoke,
      hostKnown: (id) => useHostStore.getState().hosts.some((h) => h.id === id),
      options: () => useFileWorkspace.getState().options,
      dropFailedStart: (id) => useFailedStarts.getState().remove([id]),
    }),
    [core],
  );
  const act = (action: DockAction, records: readonly TransferRecord[]) =>
    Promise.all(records.map((record) => runDockAction(deps, action, record))).catch((error) => toast.error(t(action === "retry" ? "dock.retryFailed" : "dock.actionFailed"), describeError(error)));

  const clearFinished = () => {
    const ended = tasks.filter((task) => task.state === "done" || task.state === "error").flatMap((task) => [...(task.aggregate ? [task.aggregate] : []), ...task.children]);
    useFailedStarts.getState().remove(ended.filter((r) => !r.managed).map((r) => r.id));
    for (const r of ended.filter((r) => r.managed)) void core.invoke("transfer_forget", { transferId: r.id }).catch(() => {});
  };

  return (
    <aside ref={dock} className={`transfer-dock${collapsed ? " collapsed" : ""}`} data-open={!collapsed}>
      <button type="button" className="transfer-dock-toggle" data-action="toggle-dock" onClick={() => setCollapsed(!collapsed)}>
        {t("dock.title")}
        {running > 0 ? ` · ${running}` : ""}
      </button>
      {!collapsed && (
        <div className="transfer-dock-body">
          <div className="transfer-dock-tools">
            {FILTERS.map((f) => (
              <button key={f} type="button" data-filter={f} aria-pressed={filter === f} onClick={() => setFilter(f)}>
                {t(`dock.filter.${f}`)} {counts[f]}
              </button>
            ))}
            <input type="search" placeholder={t("dock.search")} aria-label={t("dock.search")} value={search} onChange={(e) => setSearch(e.target.value)} />
            <select name="dock-sort" aria-label={t("dockSort.label")} value={sort} onChange={(e) => setSort(e.target.value as DockSort)}>
              {(["time", "name", "size"] as const).map((key) => (
                <option key={key} value={key}>
                  {t(`dockSort.${key}`)}
                </option>
              ))}
            </select>
            <button type="button" data-action="clear-finished" onClick={clearFinished}>
              {t("dock.clear")}
            </button>
          </div>
          {shown.length === 0 && <p className="transfer-dock-empty">{t("dock.empty")}</p>}
          <ul className="transfer-tasks">
            {shown.map((task) => (
              <li key={task.id} className="transfer-task" data-task-id={task.id} data-state={task.state}>
                <TaskBar parts={taskParts(task)} showing={resultsOf === task.id} onAction={(action, records) => void act(action, records)} onResults={() => setResultsOf(resultsOf === task.id ? null : task.id)} />
                {taskParts(task).map((r) => {
                  return (
                    <div key={r.id} className={`transfer-row${r === task.aggregate ? " aggregate" : ""}`} data-transfer-id={r.id} data-state={rowState(r)}>
                      <span className="transfer-direction">{r.direction === "upload" ? "⇪" : "⇩"}</span>
                      <span className="transfer-name" title={r.direction === "upload" ? r.remotePath : r.localPath}>
                        {r.fileName ?? r.id}
                        {r.kind === "dir" && r.currentFile ? ` · ${r.currentFile}` : ""}
                      </span>
                      <span className="transfer-host">{r.hostName}</span>
                      <progress max={100} value={percent(r)} />
                      <span className="transfer-progress">{rowText(r, t)}</span>
                      {rowActions(r).map((action) => (
                        <button key={action} type="button" data-action={action} onClick={() => void act(action, [r])}>
                          {t(`dock.${action}`)}
                        </button>
                      ))}
                    </div>
                  );
                })}
                {resultsOf === task.id && <TransferResults task={task} known={transfers} deps={deps} />}
              </li>
            ))}
          </ul>
        </div>
      )}
    </aside>
  );
}

// A task of several transfers acts on all of them at once; any task whose transfers hold
// per-path results can show them.
function TaskBar({ parts, showing, onAction, onResults }: { parts: TransferRecord[]; showing: boolean; onAction(action: DockAction, records: TransferRecord[]): void; onResults(): void }) {
  const { t } = useTranslation();
  const actions = parts.length > 1 ? TASK_ACTIONS.map(([action, hook, label]) => ({ action, hook, label, targets: taskTargets(parts, action) })).filter((a) => a.targets.length > 0) : [];
  if (actions.length === 0 && !hasResults(parts)) return null;
  return (
    <div className="transfer-task-bar">
      {actions.map(({ action, hook, label, targets }) => (
        <button key={hook} type="button" data-action={hook} onClick={() => onAction(action, targets)}>
          {t(label)}
        </button>
      ))}
      {hasResults(parts) && (
        <button type="button" data-action="results" aria-expanded={showing} onClick={onResults}>
          {t(showing ? "dockResults.hide" : "dockResults.show")}
        </button>
      )}
    </div>
  );
}
