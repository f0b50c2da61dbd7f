// "单次比较": compares the two panes' folders one way, lists the plan, and applies the rows
// the user keeps selected through sftp_sync.
import { useCallback, useState } from "react";
import { useTranslation } from "react-i18next";

import { newId } from "../config/ids";
import type { PathResult } from "../files/fileOperations";
import { parseResults } from "../files/fileOperations";
import { useFileWorkspace } from "../files/fileWorkspaceStore";
import { formatSize } from "../files/format";
import { useServices } from "../services/ServicesContext";
import { confirmDialog } from "../stores/modalStore";
import {
  DEFAULT_EXCLUDES,
  deletionCount,
  exclusionLines,
  initialSelection,
  isMassDeletion,
  isSelectable,
  parseComparison,
  selectedDeletions,
  summarize,
  syncRefusal,
  syncRequest,
  syncResults,
  toggleSelection,
  type Comparison,
} from "./compareModel";
import { ResultList } from "./ResultList";
import { syncFailureText } from "./syncMessages";
import { progressText, useSyncProgress } from "./syncProgress";
import { SyncDialogFrame } from "./SyncDialogFrame";

export interface CompareTarget {
  sessionId: string;
  hostId: string;
  hostName: string;
  localPath: string;
  remotePath: string;
}

// Beyond this the list would stall the page; the summary still counts every row.
const LISTED_ROWS = 5000;

type Work = { kind: "compare" | "sync"; opId: string } | null;

export function CompareDialog({ target, onClose, onApplied }: { target: CompareTarget; onClose(): void; onApplied(): void }) {
  const { t, i18n } = useTranslation();
  const { core } = useServices();
  const [direction, setDirection] = useState<"upload" | "download">("upload");
  const [excludeText, setExcludeText] = useState(DEFAULT_EXCLUDES.join("\n"));
  const [mirror, setMirror] = useState(false);
  const [comparison, setComparison] = useState<Comparison | null>(null);
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [results, setResults] = useState<PathResult[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [work, setWork] = useState<Work>(null);
  const opId = work?.opId;
  const progress = useSyncProgress(
    core.listen,
    useCallback((id: string) => id === opId, [opId]),
  );
  const current = opId ? progress[opId] : undefined;

  // Any option change makes the shown plan describe another comparison.
  const discard = () => {
    setComparison(null);
    setResults(null);
    setError(null);
  };

  const compare = async () => {
    discard();
    const id = newId();
    setWork({ kind: "compare", opId: id });
    const request = {
      opId: id,
      sessionId: target.sessionId,
      localPath: target.localPath,
      remotePath: target.remotePath,
      direction,
      excludes: exclusionLines(excludeText),
      mirror,
      presentation: { hostId: target.hostId, hostName: target.hostName, options: useFileWorkspace.getState().options },
    };
    try {
      const made = parseComparison(await core.invoke("sftp_compare_progress", { request }));
      setComparison(made);
      setSelected(initialSelection(made.changes));
    } catch (failure) {
      setError(`${t("sync.compare.failed")}: ${syncFailureText(failure, t, i18n.language)}`);
    } finally {
      setWork(null);
    }
  };

  const sync = async () => {
    if (!comparison || syncRefusal(comparison.changes, selected)) return;
    const request = syncRequest(newId(), comparison, selected);
    if (!(await confirmDialog(t("sync.compare.confirm", { count: request.selected.length }), undefined, t("sync.compare.ok"), t("sync.cancel")))) return;
    const deletions = selectedDeletions(comparison, selected);
    if (deletions > 0 && !(await confirmDialog(t("sync.compare.confirmDeletes", { count: deletions }), undefined, t("sync.compare.ok"), t("sync.cancel")))) return;
    // Most of the target at once is asked again with the counts; the core insists on it.
    const count = deletionCount(comparison, selected);
    if (isMassDeletion(count)) {
      const question = t("sync.compare.confirmMassDelete", { count: count.files, known: count.known });
      if (!(await confirmDialog(question, t("sync.compare.confirmMassDeleteBody"), t("sync.compare.massDeleteOk"), t("sync.cancel")))) return;
      request.confirmedDeletes = count.files;
    }
    setWork({ kind: "sync", opId: request.opId });
    try {
      const applied = parseResults(await core.invoke("sftp_sync", { ...request }));
      setResults(syncResults(applied, comparison, request));
      // The plan is spent: applying it again would be refused.
      setComparison(null);
    } catch (failure) {
      setError(`${t("sync.compare.syncFailed")}: ${syncFailureText(failure, t, i18n.language)}`);
    } finally {
      setWork(null);
      onApplied();
    }
  };

  const cancel = () => {
    if (work) void core.invoke("file_operation_cancel", { opId: work.opId }).catch(() => {});
  };

  const busy = work !== null;
  const refusal = comparison ? syncRefusal(comparison.changes, selected) : null;
  const summary = comparison ? summarize(comparison.changes, selected) : null;
  const changes = comparison?.changes ?? [];
  const listed = changes.slice(0, LISTED_ROWS);
  const allUnchanged = changes.every((c) => c.action === "unchanged");

  return (
    <SyncDialogFrame kind="compare" title={t("sync.compare.title")} busy={busy} onClose={onClose}>
      <p className="sync-roots">
        <span data-root="local">{target.localPath}</span>
        <span className="sync-arrow">{direction === "upload" ? "→" : "←"}</span>
        <span data-root="remote">
          {target.hostName}:{target.remotePath}
        </span>
      </p>
      <fieldset className="sync-options" disabled={busy}>
        <label>
          {t("sync.compare.direction")}
          <select
            name="direction"
            value={direction}
            onChange={(e) => {
              setDirection(e.currentTarget.value as "upload" | "download");
              discard();
            }}
          >
            <option value="upload">{t("sync.compare.upload")}</option>
            <option value="download">{t("sync.compare.download")}</option>
          </select>
        </label>
        <label className="sync-excludes">
          {t("sync.compare.excludes")}
          <textarea
            name="excludes"
            rows={3}
            value={excludeText}
            onChange={(e) => {
              setExcludeText(e.currentTarget.value);
              discard();
            }}
          />
        </label>
        <label>
          <input
            type="checkbox"
            name="mirror"
            checked={mirror}
            onChange={(e) => {
              setMirror(e.currentTarget.checked);
              discard();
            }}
          />
          {t("sync.compare.mirror")}
        </label>
      </fieldset>
      {busy && (
        <p className="sync-progress" role="status">
          {current ? progressText(current, t) : t(work.kind === "compare" ? "sync.compare.comparing" : "sync.compare.syncing")}
        </p>
      )}
      {error && (
        <p className="sync-error" role="alert">
          {error}
        </p>
      )}
      {comparison && summary && (
        <>
          <p className="sync-summary">{t("sync.compare.summary", { ...summary, size: formatSize(summary.bytes) })}</p>
          {comparison.skipped.length > 0 && <p className="sync-note">{t("sync.compare.skippedCount", { count: comparison.skipped.length })}</p>}
          {allUnchanged && <p className="sync-note">{t("sync.compare.noChanges")}</p>}
          {listed.length > 0 && (
            <ul className="sync-changes">
              {listed.map((change) => (
                <li key={change.path} data-change-path={change.path} data-action={change.action}>
                  <label>
                    <input type="checkbox" disabled={busy || !isSelectable(change)} checked={selected.has(change.path)} onChange={() => setSelected((s) => toggleSelection(s, change))} />
                    <span className="sync-action">{t(`sync.compare.action.${change.action}`)}</span>
                    <span className="sync-path">{change.path}</span>
                    {!change.directory && change.action !== "delete" && <span className="sync-size">{formatSize(change.size)}</span>}
                  </label>
                </li>
              ))}
            </ul>
          )}
          {changes.length > listed.length && <p className="sync-note">{t("sync.compare.truncated", { count: listed.length })}</p>}
          {refusal && !allUnchanged && <p className="sync-note sync-refusal">{t(`sync.compare.${refusal}`)}</p>}
        </>
      )}
      {results && (
        <section className="sync-result-section">
          <h3>{t("sync.compare.results")}</h3>
          <ResultList results={results} />
        </section>
      )}
      <div className="sync-dialog-buttons">
        {busy ? (
          <button type="button" data-action="cancel-work" onClick={cancel}>
            {t("sync.cancel")}
          </button>
        ) : (
          <button type="button" data-action="close" onClick={onClose}>
            {t("sync.close")}
          </button>
        )}
        <button type="button" data-action="compare" disabled={busy} onClick={() => void compare()}>
          {t("sync.compare.run")}
        </button>
        <button type="button" className="primary" data-action="sync" disabled={busy || !comparison || refusal !== null} onClick={() => void sync()}>
          {t("sync.compare.sync")}
        </button>
      </div>
    </SyncDialogFrame>
  );
}
