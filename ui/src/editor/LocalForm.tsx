import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";

import type { LocalProfile } from "../config/defaults";
import { BUILT_IN_SHELL } from "../config/localShell";
import { EmojiPicker } from "../emoji/EmojiPicker";
import { useServices } from "../services/ServicesContext";
import { useHostStore } from "../stores/hostStore";
import { useLoginShellStore } from "../stores/loginShellStore";
import { finishLocal, localProblem } from "./hostDraft";

// Suggestions only: a shell list that cannot be read leaves the field free.
function useShellSuggestions(): string[] {
  const services = useServices();
  const [shells, setShells] = useState<string[]>([]);
  useEffect(() => {
    let current = true;
    services.core.call("list_shells").then(
      (list) => current && setShells((Array.isArray(list) ? list : []).map((s) => s?.path).filter((p): p is string => typeof p === "string")),
      () => {},
    );
    return () => {
      current = false;
    };
  }, [services]);
  return shells;
}

export function LocalForm({ initial, onClose }: { initial: LocalProfile; onClose(): void }) {
  const { t } = useTranslation();
  const shells = useShellSuggestions();
  const [profile, setProfile] = useState(initial);
  const patch = (change: Partial<LocalProfile>) => setProfile((p) => ({ ...p, ...change }));
  const setRow = (index: number, change: Partial<{ key: string; value: string }>) => patch({ env: profile.env.map((row, i) => (i === index ? { ...row, ...change } : row)) });
  const loginShell = useLoginShellStore((s) => s.path);
  // The built-in profile's stored shell stands for the login shell: the field shows the one
  // that starts, and stores only what the user types.
  const shownShell = profile.id === "local" && profile.shell === BUILT_IN_SHELL && loginShell ? loginShell : profile.shell;
  const problem = localProblem(profile);
  const save = () => {
    if (problem) return;
    useHostStore.getState().upsertLocalProfile(finishLocal(profile));
    onClose();
  };
  return (
    <form
      className="local-form"
      onSubmit={(e) => {
        e.preventDefault();
        save();
      }}
    >
      <fieldset className="editor-section">
        <div className="editor-row">
          <div className="editor-field">
            <span>{t("editor.emoji")}</span>
            <EmojiPicker value={profile.emoji ?? ""} defaultEmoji="💻" onChange={(emoji) => patch({ emoji })} />
          </div>
          <label className="editor-field">
            <span>{t("editor.name")}</span>
            <input name="name" value={profile.name} onChange={(e) => patch({ name: e.currentTarget.value })} />
          </label>
        </div>
        <label className="editor-field">
          <span>{t("editor.shell")}</span>
          <input name="shell" list="editor-shells" value={shownShell} onChange={(e) => patch({ shell: e.currentTarget.value })} />
          <datalist id="editor-shells">
            {shells.map((path) => (
              <option key={path} value={path} />
            ))}
          </datalist>
        </label>
        <label className="editor-check">
          <input type="checkbox" name="loginShell" checked={profile.loginShell ?? true} onChange={(e) => patch({ loginShell: e.currentTarget.checked })} />
          {t("editor.loginShell")}
        </label>
        <label className="editor-field">
          <span>{t("editor.cwd")}</span>
          <input name="cwd" placeholder={t("editor.cwdPlaceholder")} value={profile.cwd} onChange={(e) => patch({ cwd: e.currentTarget.value })} />
        </label>
        <label className="editor-field">
          <span>{t("editor.startupScript")}</span>
          <textarea name="startupScript" rows={3} value={profile.startupScript} onChange={(e) => patch({ startupScript: e.currentTarget.value })} />
        </label>
      </fieldset>
      <fieldset className="editor-section">
        <legend>{t("editor.env")}</legend>
        {profile.env.map((row, i) => (
          <div className="editor-row env-row" key={i}>
            <input aria-label={t("editor.envKey")} placeholder={t("editor.envKey")} value={row.key} onChange={(e) => setRow(i, { key: e.currentTarget.value })} />
            <input aria-label={t("editor.envValue")} placeholder={t("editor.envValue")} value={row.value} onChange={(e) => setRow(i, { value: e.currentTarget.value })} />
            <button type="button" onClick={() => patch({ env: profile.env.filter((_, j) => j !== i) })}>
              {t("editor.envRemove")}
            </button>
          </div>
        ))}
        <button type="button" data-action="add-env" onClick={() => patch({ env: [...profile.env, { key: "", value: "" }] })}>
          {t("editor.envAdd")}
        </button>
      </fieldset>
      <div className="editor-buttons">
        <button type="button" data-action="revert" onClick={() => setProfile(initial)}>
          {t("editor.revert")}
        </button>
        <button type="button" data-action="cancel" onClick={onClose}>
          {t("editor.cancel")}
        </button>
        <button type="submit" className="primary" data-action="save" disabled={problem !== null} title={problem ? t(`editor.localProblem.${problem}`) : undefined}>
          {t("editor.save")}
        </button>
      </div>
    </form>
  );
}
