import { useTranslation } from "react-i18next";

import { DEFAULT_ENVIRONMENT_NAMES, type Settings } from "../../config/defaults";
import { useSettingsStore } from "../../stores/settingsStore";
import { toast } from "../../stores/toastStore";
import { clearHistory } from "../../terminal/historyDb";
import { ChoiceRow, Section, ToggleRow } from "../form/FormKit";
import "../settingsPages.css";

const MODES: Array<Settings["workspaceEnvironmentMode"]> = ["whitelist", "blacklist"];

export default function WorkspacePage() {
  const { t } = useTranslation();
  const s = useSettingsStore((state) => state.settings);
  const set = useSettingsStore((state) => state.set);

  const clear = () =>
    clearHistory().then(
      () => toast.success(t("form.workspace.cleared")),
      (error) => toast.error(t("form.workspace.clearFailed"), String(error?.message ?? error)),
    );

  return (
    <div className="settings-page workspace-page">
      <Section title={t("settings.page.workspace")}>
        <ToggleRow name="restoreWorkspaceOnStartup" label={t("form.workspace.restoreWorkspace")} checked={s.restoreWorkspaceOnStartup} onChange={(v) => set("restoreWorkspaceOnStartup", v)} />
        <ToggleRow
          name="restoreTerminalHistoryOnStartup"
          label={t("form.workspace.restoreHistory")}
          checked={s.restoreTerminalHistoryOnStartup}
          disabled={!s.restoreWorkspaceOnStartup}
          onChange={(v) => set("restoreTerminalHistoryOnStartup", v)}
        />
        <ToggleRow name="restoreTerminalHistoryOnReconnect" label={t("form.workspace.keepHistoryOnReconnect")} checked={s.restoreTerminalHistoryOnReconnect} onChange={(v) => set("restoreTerminalHistoryOnReconnect", v)} />
        <ToggleRow name="restoreEnvironment" label={t("form.workspace.restoreEnvironment")} checked={s.restoreEnvironment} onChange={(v) => set("restoreEnvironment", v)} />
        {s.restoreEnvironment && (
          <>
            <ChoiceRow
              name="workspaceEnvironmentMode"
              label={t("form.workspace.mode")}
              value={s.workspaceEnvironmentMode}
              choices={MODES.map((value) => ({ value, label: t(`form.workspace.modes.${value}`) }))}
              onChange={(v) => set("workspaceEnvironmentMode", v)}
            />
            <div className="settings-row">
              <label className="settings-row">
                <span>{t("form.workspace.names")}</span>
                <input name="workspaceEnvironmentNames" className="settings-wide" value={s.workspaceEnvironmentNames} onChange={(e) => set("workspaceEnvironmentNames", e.currentTarget.value)} />
              </label>
              <button type="button" data-action="environment-defaults" onClick={() => set("workspaceEnvironmentNames", DEFAULT_ENVIRONMENT_NAMES)}>
                {t("form.workspace.namesDefault")}
              </button>
            </div>
          </>
        )}
        <div className="settings-row">
          <button type="button" data-action="clear-history" onClick={() => void clear()}>
            {t("form.workspace.clear")}
          </button>
        </div>
      </Section>
    </div>
  );
}
