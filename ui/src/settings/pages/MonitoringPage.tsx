import { useTranslation } from "react-i18next";

import { useSettingsStore } from "../../stores/settingsStore";
import { RangeRow, Section, ToggleRow } from "../form/FormKit";
import "../settingsPages.css";

// The `healthMonitor` keys only; the monitor that follows them lives elsewhere.
export default function MonitoringPage() {
  const { t } = useTranslation();
  const monitor = useSettingsStore((s) => s.settings.healthMonitor);
  const update = (patch: Partial<typeof monitor>) => useSettingsStore.getState().set("healthMonitor", { ...monitor, ...patch });
  const off = !monitor.enabled;
  return (
    <div className="settings-page monitoring-page">
      <Section title={t("form.monitoring.title")}>
        <ToggleRow name="healthEnabled" label={t("form.monitoring.enabled")} checked={monitor.enabled} onChange={(enabled) => update({ enabled })} />
        <RangeRow
          name="healthInterval"
          label={t("form.monitoring.interval", { seconds: Math.round(monitor.intervalMs / 1000) })}
          min={10}
          max={600}
          step={5}
          value={Math.round(monitor.intervalMs / 1000)}
          disabled={off}
          onChange={(s) => update({ intervalMs: s * 1000 })}
        />
        <RangeRow
          name="healthThreshold"
          label={t("form.monitoring.threshold", { count: monitor.failureThreshold })}
          min={1}
          max={10}
          step={1}
          value={monitor.failureThreshold}
          disabled={off}
          onChange={(failureThreshold) => update({ failureThreshold })}
        />
        <ToggleRow name="healthNotifyDown" label={t("form.monitoring.notifyDown")} checked={monitor.notifyOnDown} disabled={off} onChange={(notifyOnDown) => update({ notifyOnDown })} />
        <ToggleRow name="healthNotifyRecovery" label={t("form.monitoring.notifyRecovery")} checked={monitor.notifyOnRecovery} disabled={off} onChange={(notifyOnRecovery) => update({ notifyOnRecovery })} />
        <RangeRow
          name="healthCooldown"
          label={t("form.monitoring.cooldown", { minutes: Math.round(monitor.cooldownMs / 60000) })}
          min={1}
          max={60}
          step={1}
          value={Math.round(monitor.cooldownMs / 60000)}
          disabled={off}
          onChange={(m) => update({ cooldownMs: m * 60000 })}
        />
      </Section>
    </div>
  );
}
