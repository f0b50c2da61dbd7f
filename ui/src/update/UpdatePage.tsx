// The settings page "update": the running version, the last check and "check now", the
// three switches, the interval, the skipped version and the whole release notes list.
import { useState } from "react";
import { useTranslation } from "react-i18next";

import { useServices } from "../services/ServicesContext";
import { useSettingsStore } from "../stores/settingsStore";
import { useToastStore } from "../stores/toastStore";
import "../settings/settingsPages.css";
import "./update.css";
import { useAppVersion } from "./appVersion";
import { checkNow } from "./checkNow";
import { ReleaseNoteCard } from "./ReleaseNotes";
import { setUpdateSettings } from "./updateChecks";
import { clampCheckHours, MAX_CHECK_HOURS, MIN_CHECK_HOURS, type UpdateSettings } from "./updateModel";
import { useUpdateSourceStore } from "./updateSource";
import { useReleaseNotes } from "./useReleaseNotes";

export const SKIP_CLEARED_MS = 2500;

type SwitchKey = "autoCheck" | "backgroundCheck" | "includePrerelease";
const SWITCHES: SwitchKey[] = ["autoCheck", "backgroundCheck", "includePrerelease"];

function Interval({ hours }: { hours: number }) {
  const { t } = useTranslation();
  const set = (value: number) => setUpdateSettings({ backgroundCheckHours: clampCheckHours(value) });
  return (
    <div className="settings-row update-interval">
      <span>{t("update.page.interval", { hours })}</span>
      <button type="button" name="intervalDown" disabled={hours <= MIN_CHECK_HOURS} onClick={() => set(hours - 1)}>
        −
      </button>
      <input type="range" name="backgroundCheckHours" min={MIN_CHECK_HOURS} max={MAX_CHECK_HOURS} step={1} value={hours} onChange={(e) => set(Number(e.currentTarget.value))} />
      <button type="button" name="intervalUp" disabled={hours >= MAX_CHECK_HOURS} onClick={() => set(hours + 1)}>
        +
      </button>
    </div>
  );
}

function ReleaseNotesSection({ dismissed }: { dismissed: string[] }) {
  const { t } = useTranslation();
  const entries = useReleaseNotes();
  return (
    <section className="settings-section update-changelog">
      <h3>{t("update.page.changelog")}</h3>
      {entries === null && <p className="settings-empty">{t("update.dialog.loading")}</p>}
      {entries?.length === 0 && <p className="settings-empty">{t("update.page.changelogEmpty")}</p>}
      {entries?.map((entry) => <ReleaseNoteCard key={entry.version} entry={entry} read={dismissed.includes(entry.version)} />)}
    </section>
  );
}

export default function UpdatePage() {
  const { t, i18n } = useTranslation();
  const { core } = useServices();
  const update: UpdateSettings = useSettingsStore((s) => s.settings.update);
  const version = useAppVersion(core);
  // A build without an update server has nothing to check against.
  const configured = useUpdateSourceStore((s) => s.endpoint !== "");
  const [checking, setChecking] = useState(false);

  const check = () => {
    setChecking(true);
    void checkNow(core).finally(() => setChecking(false));
  };
  const clearSkipped = () => {
    setUpdateSettings({ lastSeenVersion: null });
    useToastStore.getState().show({ kind: "success", title: t("update.page.skippedCleared"), duration: SKIP_CLEARED_MS });
  };

  return (
    <div className="settings-page update-page">
      <section className="settings-section">
        <h3>{t("update.page.title")}</h3>
        <p className="settings-hint">{t(configured ? "update.page.hint" : "update.page.unconfigured")}</p>
        <div className="settings-row">
          <span>{t("update.page.current")}</span>
          <span className="update-current-version">{version ? `v${version}` : t("update.page.loadingVersion")}</span>
        </div>
        <div className="settings-row">
          <span>{t("update.page.lastCheck")}</span>
          <span className="update-last-check">{update.lastCheckAt !== null ? new Date(update.lastCheckAt).toLocaleString(i18n.language) : t("update.page.neverChecked")}</span>
          {configured && (
            <button type="button" name="checkNow" className="primary" disabled={checking} onClick={check}>
              {checking ? t("update.page.checking") : t("update.page.check")}
            </button>
          )}
        </div>
        {SWITCHES.map((key) => (
          <label key={key} className="settings-row">
            <input type="checkbox" name={key} checked={update[key]} onChange={(e) => setUpdateSettings({ [key]: e.currentTarget.checked })} />
            <span>{t(`update.page.${key}`)}</span>
          </label>
        ))}
        {update.backgroundCheck && <Interval hours={update.backgroundCheckHours} />}
        {update.lastSeenVersion !== null && (
          <div className="settings-row update-skipped">
            <span>{t("update.page.skipped")}</span>
            <span>v{update.lastSeenVersion}</span>
            <button type="button" name="clearSkipped" onClick={clearSkipped}>
              {t("update.page.clearSkipped")}
            </button>
          </div>
        )}
      </section>
      <ReleaseNotesSection dismissed={update.changelogDismissed} />
    </div>
  );
}
