// The editor of one sync rule inside the rules dialog. Shows each field's problem the way the
// core would refuse it, and asks for the user's authorisation before a rule that deletes or
// overwrites on its own is saved.
import { useState } from "react";
import { useTranslation } from "react-i18next";

import type { HostProfile } from "../config/defaults";
import { pickLocalFolder } from "../lib/pickLocalFolder";
import { hostName } from "../processes/hostSelection";
import { useServices } from "../services/ServicesContext";
import { confirmDialog } from "../stores/modalStore";
import { exclusionLines } from "./compareModel";
import { CONFLICT_POLICIES, needsAuthorization, RULE_MODES, ruleProblems, type ConflictPolicy, type RuleField, type RuleMode, type SyncRule } from "./ruleModel";
import { syncFailureText } from "./syncMessages";

interface RuleFormProps {
  initial: SyncRule;
  isNew: boolean;
  hosts: readonly HostProfile[];
  onSaved(): void;
  onCancel(): void;
}

function Problem({ field, problems }: { field: RuleField; problems: ReturnType<typeof ruleProblems> }) {
  const { t } = useTranslation();
  const problem = problems[field];
  return problem ? (
    <small className="sync-field-problem" data-problem-for={field}>
      {t(`sync.form.problems.${problem}`)}
    </small>
  ) : null;
}

export function RuleForm({ initial, isNew, hosts, onSaved, onCancel }: RuleFormProps) {
  const { t, i18n } = useTranslation();
  const { core } = useServices();
  const [rule, setRule] = useState(initial);
  const [excludeText, setExcludeText] = useState(initial.excludes.join("\n"));
  const [intervalText, setIntervalText] = useState(String(initial.intervalSeconds));
  const [tried, setTried] = useState(false);
  const [saving, setSaving] = useState(false);
  const [picking, setPicking] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const edited: SyncRule = { ...rule, excludes: exclusionLines(excludeText), intervalSeconds: intervalText.trim() === "" ? Number.NaN : Number(intervalText) };
  const problems = tried ? ruleProblems(edited) : {};
  const set = <K extends keyof SyncRule>(key: K, value: SyncRule[K]) => setRule((r) => ({ ...r, [key]: value }));

  // A dismissed dialog leaves the typed path as it was.
  const chooseLocalFolder = async () => {
    setPicking(true);
    try {
      const picked = await pickLocalFolder(core.invoke);
      if (picked) set("localPath", picked);
    } finally {
      setPicking(false);
    }
  };

  const save = async () => {
    setTried(true);
    if (Object.keys(ruleProblems(edited)).length > 0) return;
    if (needsAuthorization(edited) && !(await confirmDialog(t("sync.form.authorize"), t("sync.form.authorizeBody"), t("sync.form.authorizeOk"), t("sync.cancel")))) return;
    setSaving(true);
    setError(null);
    try {
      await core.invoke("sync_rule_save", { rule: edited });
      onSaved();
    } catch (failure) {
      setError(syncFailureText(failure, t, i18n.language));
    } finally {
      setSaving(false);
    }
  };

  return (
    <form
      className="sync-rule-form"
      data-rule-id={rule.id}
      onSubmit={(e) => {
        e.preventDefault();
        void save();
      }}
    >
      <h3>{t(isNew ? "sync.form.newTitle" : "sync.form.editTitle")}</h3>
      <fieldset disabled={saving}>
        <label>
          {t("sync.form.name")}
          <input name="name" value={rule.name} onChange={(e) => set("name", e.currentTarget.value)} />
          <Problem field="name" problems={problems} />
        </label>
        <label>
          {t("sync.form.host")}
          <select
            name="hostId"
            value={rule.hostId}
            onChange={(e) => {
              const host = hosts.find((h) => h.id === e.currentTarget.value);
              setRule((r) => ({ ...r, hostId: host?.id ?? "", hostName: host ? hostName(host) : "" }));
            }}
          >
            {!hosts.some((h) => h.id === rule.hostId) && <option value={rule.hostId}>{rule.hostName || t("sync.form.noHost")}</option>}
            {hosts.map((h) => (
              <option key={h.id} value={h.id}>
                {hostName(h)}
              </option>
            ))}
          </select>
          <Problem field="hostId" problems={problems} />
        </label>
        <label>
          {t("sync.form.localPath")}
          <input name="localPath" value={rule.localPath} onChange={(e) => set("localPath", e.currentTarget.value)} />
          <button type="button" data-action="choose-local-folder" disabled={picking} onClick={() => void chooseLocalFolder()}>
            {t("sync.form.chooseFolder")}
          </button>
          <Problem field="localPath" problems={problems} />
        </label>
        <label>
          {t("sync.form.remotePath")}
          <input name="remotePath" value={rule.remotePath} onChange={(e) => set("remotePath", e.currentTarget.value)} />
          <Problem field="remotePath" problems={problems} />
        </label>
        <label>
          {t("sync.form.mode")}
          <select name="mode" value={rule.mode} onChange={(e) => set("mode", e.currentTarget.value as RuleMode)}>
            {RULE_MODES.map((mode) => (
              <option key={mode} value={mode}>
                {t(`sync.form.modes.${mode}`)}
              </option>
            ))}
          </select>
        </label>
        <label className="sync-excludes">
          {t("sync.form.excludes")}
          <textarea name="excludes" rows={3} value={excludeText} onChange={(e) => setExcludeText(e.currentTarget.value)} />
          <Problem field="excludes" problems={problems} />
        </label>
        <label>
          {t("sync.form.interval")}
          <input name="intervalSeconds" type="number" min={2} max={3600} value={intervalText} onChange={(e) => setIntervalText(e.currentTarget.value)} />
          <Problem field="intervalSeconds" problems={problems} />
        </label>
        <label>
          <input type="checkbox" name="enabled" checked={rule.enabled} onChange={(e) => set("enabled", e.currentTarget.checked)} />
          {t("sync.form.enabled")}
        </label>
        <label>
          <input type="checkbox" name="propagateDeletes" checked={rule.propagateDeletes} onChange={(e) => set("propagateDeletes", e.currentTarget.checked)} />
          {t("sync.form.propagateDeletes")}
        </label>
        <label>
          {t("sync.form.conflictPolicy")}
          <select name="conflictPolicy" value={rule.conflictPolicy} onChange={(e) => set("conflictPolicy", e.currentTarget.value as ConflictPolicy)}>
            {CONFLICT_POLICIES.map((policy) => (
              <option key={policy} value={policy}>
                {t(`sync.form.policies.${policy}`)}
              </option>
            ))}
          </select>
        </label>
      </fieldset>
      {error && (
        <p className="sync-error" role="alert">
          {error}
        </p>
      )}
      <div className="sync-dialog-buttons">
        <button type="button" data-action="cancel-edit" disabled={saving} onClick={onCancel}>
          {t("sync.cancel")}
        </button>
        <button type="submit" className="primary" data-action="save-rule" disabled={saving}>
          {t("sync.form.save")}
        </button>
      </div>
    </form>
  );
}
