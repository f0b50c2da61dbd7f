// "自动同步": the host's sync rules as the core reports them (asked every second), with their
// progress, and the rule editor. Rules are listed for every host: a rule keeps running for
// its own host whichever host the file view shows.
import { useCallback, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";

import type { HostProfile } from "../config/defaults";
import { newId } from "../config/ids";
import { hostName } from "../processes/hostSelection";
import { useServices } from "../services/ServicesContext";
import { confirmDialog } from "../stores/modalStore";
import { toast } from "../stores/toastStore";
import { ResultList } from "./ResultList";
import { RuleForm } from "./RuleForm";
import { newRule, parseSnapshots, ROOT_ARROWS, ruleOperationId, rowActions, showsProgress, statusKey, watchLabelKey, type RuleSnapshot, type SyncRule } from "./ruleModel";
import { parseDeletionHalt, syncFailureText } from "./syncMessages";
import { progressText, useSyncProgress, type SyncProgress } from "./syncProgress";
import { SyncDialogFrame } from "./SyncDialogFrame";

const POLL_MS = 1000;
const RULE_OPERATION_PREFIX = ruleOperationId("");

export interface RulesOrigin {
  hosts: readonly HostProfile[];
  hostId: string | null;
  localFolder: string | null;
  remoteFolder: string | null;
}

type Editing = { rule: SyncRule; isNew: boolean } | null;

// The rules as last listed; the listing runs again every second while the dialog is open.
function useRuleSnapshots(): { snapshots: RuleSnapshot[]; error: string | null; refresh(): void } {
  const { core } = useServices();
  const { t, i18n } = useTranslation();
  const [state, setState] = useState<{ snapshots: RuleSnapshot[]; error: string | null }>({ snapshots: [], error: null });
  const [tick, setTick] = useState(0);
  useEffect(() => {
    let live = true;
    core.invoke("sync_rules_list").then(
      (reply) => live && setState({ snapshots: parseSnapshots(reply), error: null }),
      (failure) => live && setState((s) => ({ ...s, error: syncFailureText(failure, t, i18n.language) })),
    );
    const timer = setTimeout(() => live && setTick((n) => n + 1), POLL_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [core, tick, t, i18n.language]);
  return { ...state, refresh: () => setTick((n) => n + 1) };
}

function RuleRow({ snapshot, progress, onEdit, onChanged }: { snapshot: RuleSnapshot; progress: SyncProgress | undefined; onEdit(): void; onChanged(): void }) {
  const { t, i18n } = useTranslation();
  const { core } = useServices();
  const [showResults, setShowResults] = useState(false);
  const { rule } = snapshot;
  const actions = rowActions(snapshot);
  const watch = watchLabelKey(snapshot);
  const status = statusKey(snapshot.status);
  const run = (name: string, args: Record<string, unknown>) =>
    core
      .invoke(name, args)
      .catch((failure) => toast.error(t("sync.rules.actionFailed"), syncFailureText(failure, t, i18n.language)))
      .finally(onChanged);
  // A run that stopped before deleting most of a side's files: the user may let the next
  // run go on, for as many files as the halt named.
  const halt = snapshot.error ? parseDeletionHalt(snapshot.error) : null;
  const goOn = async () => {
    if (!halt) return;
    const question = t("sync.rules.goOnConfirm", { count: halt.files, side: t(`sync.progress.${halt.side}`) });
    if (await confirmDialog(question, t("sync.rules.goOnBody"), t("sync.rules.goOnOk"), t("sync.cancel"))) await run("sync_rule_scan", { ruleId: rule.id, confirmedDeletes: halt.files });
  };
  const remove = async () => {
    if (await confirmDialog(t("sync.rules.deleteConfirm", { name: rule.name }), undefined, t("sync.rules.delete"), t("sync.cancel"))) await run("sync_rule_delete", { ruleId: rule.id });
  };
  return (
    <li className="sync-rule" data-rule-id={rule.id} data-status={snapshot.status}>
      <div className="sync-rule-head">
        <span className="sync-rule-name">{rule.name}</span>
        {watch && (
          <span className="sync-rule-watch" data-watch={snapshot.remoteWatch ?? ""}>
            {t(watch)}
          </span>
        )}
        <span className="sync-rule-status">{status ? t(status) : snapshot.status}</span>
        <span className="sync-rule-last">{snapshot.lastRun ? t("sync.rules.lastRun", { time: new Date(snapshot.lastRun * 1000).toLocaleString(i18n.language) }) : t("sync.rules.neverRun")}</span>
      </div>
      <p className="sync-roots">
        <span data-root="local">{rule.localPath}</span>
        <span className="sync-arrow">{ROOT_ARROWS[rule.mode]}</span>
        <span data-root="remote">
          {rule.hostName}:{rule.remotePath}
        </span>
      </p>
      {showsProgress(snapshot.status) && progress && <p className="sync-progress">{progressText(progress, t)}</p>}
      {snapshot.error && (
        <p className="sync-error" role="alert">
          {syncFailureText(snapshot.error, t, i18n.language)}
        </p>
      )}
      <div className="sync-rule-buttons">
        {halt && (
          <button type="button" className="danger" data-action="go-on" disabled={!actions.scan} onClick={() => void goOn()}>
            {t("sync.rules.goOn")}
          </button>
        )}
        <button type="button" data-action="results" aria-pressed={showResults} onClick={() => setShowResults((v) => !v)}>
          {t("sync.rules.results")}
        </button>
        <button type="button" data-action={rule.enabled ? "pause" : "resume"} onClick={() => void run("sync_rule_save", { rule: { ...rule, enabled: !rule.enabled } })}>
          {t(rule.enabled ? "sync.rules.pause" : "sync.rules.resume")}
        </button>
        <button type="button" data-action="scan" disabled={!actions.scan} onClick={() => void run("sync_rule_scan", { ruleId: rule.id })}>
          {t("sync.rules.scan")}
        </button>
        <button type="button" data-action="edit" disabled={!actions.edit} onClick={onEdit}>
          {t("sync.rules.edit")}
        </button>
        <button type="button" className="danger" data-action="delete" disabled={!actions.remove} onClick={() => void remove()}>
          {t("sync.rules.delete")}
        </button>
      </div>
      {showResults && (snapshot.results.length ? <ResultList results={snapshot.results} /> : <p className="sync-note">{t("sync.rules.noResults")}</p>)}
    </li>
  );
}

export function RulesDialog({ origin, onClose }: { origin: RulesOrigin; onClose(): void }) {
  const { t } = useTranslation();
  const { core } = useServices();
  const { snapshots, error, refresh } = useRuleSnapshots();
  const [editing, setEditing] = useState<Editing>(null);
  const progress = useSyncProgress(
    core.listen,
    useCallback((opId: string) => opId.startsWith(RULE_OPERATION_PREFIX), []),
  );

  const create = () => {
    const host = origin.hosts.find((h) => h.id === origin.hostId) ?? origin.hosts[0];
    const rule = newRule({ id: newId(), host: host ? { id: host.id, name: hostName(host) } : null, localFolder: origin.localFolder, remoteFolder: origin.remoteFolder });
    setEditing({ rule, isNew: true });
  };

  return (
    <SyncDialogFrame kind="rules" title={t("sync.rules.title")} busy={false} onClose={onClose}>
      {error && (
        <p className="sync-error" role="alert">
          {t("sync.rules.loadFailed")}: {error}
        </p>
      )}
      {editing ? (
        <RuleForm
          key={editing.rule.id}
          initial={editing.rule}
          isNew={editing.isNew}
          hosts={origin.hosts}
          onCancel={() => setEditing(null)}
          onSaved={() => {
            setEditing(null);
            refresh();
          }}
        />
      ) : (
        <>
          {snapshots.length === 0 ? (
            <p className="sync-note">{t("sync.rules.empty")}</p>
          ) : (
            <ul className="sync-rules">
              {snapshots.map((snapshot) => (
                <RuleRow key={snapshot.rule.id} snapshot={snapshot} progress={progress[ruleOperationId(snapshot.rule.id)]} onEdit={() => setEditing({ rule: snapshot.rule, isNew: false })} onChanged={refresh} />
              ))}
            </ul>
          )}
          <div className="sync-dialog-buttons">
            <button type="button" data-action="close" onClick={onClose}>
              {t("sync.close")}
            </button>
            <button type="button" className="primary" data-action="new-rule" onClick={create}>
              {t("sync.rules.add")}
            </button>
          </div>
        </>
      )}
    </SyncDialogFrame>
  );
}
