import { useTranslation } from "react-i18next";

import { useSettingsStore } from "../../stores/settingsStore";
import { RangeRow, Section, ToggleRow } from "../form/FormKit";
import "../settingsPages.css";

// The interval in seconds with one decimal, never below the slider's half second.
export const pollingSeconds = (ms: number) => (Math.max(500, ms) / 1000).toFixed(1);

export default function ProcessServicesPage() {
  const { t } = useTranslation();
  const polling = useSettingsStore((s) => s.settings.processServicesPolling);
  const update = (patch: Partial<typeof polling>) => useSettingsStore.getState().set("processServicesPolling", { ...polling, ...patch });
  return (
    <div className="settings-page process-services-page">
      <Section title={t("form.processServices.title")}>
        <ToggleRow name="pollingEnabled" label={t("form.processServices.enabled")} checked={polling.enabled} onChange={(enabled) => update({ enabled })} />
        <RangeRow
          name="pollingInterval"
          label={t("form.processServices.interval", { seconds: pollingSeconds(polling.intervalMs) })}
          min={500}
          max={60000}
          step={500}
          value={polling.intervalMs}
          disabled={!polling.enabled}
          onChange={(intervalMs) => update({ intervalMs })}
        />
      </Section>
    </div>
  );
}
