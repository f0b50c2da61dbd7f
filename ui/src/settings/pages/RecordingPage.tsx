import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";

import { DEFAULT_RECORDING_TEMPLATE, type Settings } from "../../config/defaults";
import { useSettingsStore } from "../../stores/settingsStore";
import { ChoiceRow, Section, ToggleRow } from "../form/FormKit";
import "../settingsPages.css";

const FORMATS: Array<Settings["recording"]["format"]> = ["plain", "timestamped", "cast"];

export default function RecordingPage() {
  const { t } = useTranslation();
  const recording = useSettingsStore((s) => s.settings.recording);
  const update = (patch: Partial<Settings["recording"]>) => useSettingsStore.getState().set("recording", { ...useSettingsStore.getState().settings.recording, ...patch });
  // The template is typed freely and stored when the field loses the focus.
  const [template, setTemplate] = useState(recording.pathTemplate);
  useEffect(() => setTemplate(recording.pathTemplate), [recording.pathTemplate]);

  return (
    <div className="settings-page recording-page">
      <Section title={t("form.recording.title")}>
        <ToggleRow name="recordingDefaultEnabled" label={t("form.recording.defaultEnabled")} checked={recording.defaultEnabled} onChange={(defaultEnabled) => update({ defaultEnabled })} />
        <label className="settings-row">
          <span>{t("form.recording.pathTemplate")}</span>
          <input
            name="recordingPathTemplate"
            className="settings-wide"
            placeholder={DEFAULT_RECORDING_TEMPLATE}
            value={template}
            onChange={(e) => setTemplate(e.currentTarget.value)}
            onBlur={() => update({ pathTemplate: template })}
          />
        </label>
        <small className="settings-empty">{t("form.recording.placeholders")}</small>
        <ChoiceRow
          name="recordingFormat"
          label={t("form.recording.format")}
          value={recording.format}
          choices={FORMATS.map((value) => ({ value, label: t(`form.recording.formats.${value}`) }))}
          onChange={(format) => update({ format })}
        />
      </Section>
    </div>
  );
}
