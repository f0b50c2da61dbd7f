import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";

import type { Settings } from "../../config/defaults";
import { describeError } from "../../i18n";
import { useServices } from "../../services/ServicesContext";
import { useSettingsStore } from "../../stores/settingsStore";
import { RemoteWatchSwitch } from "../../sync/RemoteWatchSwitch";
import { ChoiceRow, Section } from "../form/FormKit";
import { TransferOptionsSection } from "./TransferOptionsSection";
import { LIMIT_FIELDS, limitsAfterTyping, shownValue, type LimitField, type Limits } from "./limitsFields";
import "../settingsPages.css";

const POLICIES: Array<Settings["conflictPolicy"]> = ["ask", "overwrite", "skip", "rename"];

function EditorSection() {
  const { t } = useTranslation();
  const stored = useSettingsStore((s) => s.settings.editorCommand);
  const [text, setText] = useState(stored ?? "");
  useEffect(() => setText(stored ?? ""), [stored]);
  const store = (value: string | null) => useSettingsStore.getState().set("editorCommand", value);
  const blank = text.trim() === "";
  return (
    <Section title={t("filesPage.editor.title")}>
      <label className="settings-row">
        <span>{t("filesPage.editor.command")}</span>
        <input
          name="editorCommand"
          className="settings-wide"
          placeholder="code -w {path}"
          value={text}
          onChange={(e) => setText(e.currentTarget.value)}
          onBlur={() => store(blank ? null : text)}
        />
      </label>
      <div className="settings-row">
        <button type="button" data-action="apply-editor" disabled={blank} onClick={() => store(text)}>
          {t("filesPage.editor.apply")}
        </button>
        <button
          type="button"
          data-action="builtin-editor"
          disabled={stored === null}
          onClick={() => {
            setText("");
            store(null);
          }}
        >
          {t("filesPage.editor.builtin")}
        </button>
      </div>
    </Section>
  );
}

function LimitInput({ field, limits, onApply }: { field: LimitField; limits: Limits; onApply(next: Limits): void }) {
  const { t } = useTranslation();
  const [typed, setTyped] = useState<string | null>(null);
  const rule = LIMIT_FIELDS[field];
  const isRate = rule.unit !== 1;
  return (
    <label className="settings-row">
      <span>{t(`filesPage.limits.${field}`)}</span>
      <input
        type="number"
        name={field}
        min={rule.min}
        max={rule.max}
        value={typed ?? String(shownValue(limits, field))}
        onChange={(e) => setTyped(e.currentTarget.value)}
        onBlur={() => {
          const text = typed;
          setTyped(null);
          const next = text === null ? null : limitsAfterTyping(limits, field, text);
          if (next) onApply(next);
        }}
      />
      {isRate && <small className="settings-empty">{t("filesPage.limits.rateHint")}</small>}
    </label>
  );
}

function LimitsSection() {
  const { core } = useServices();
  const [limits, setLimits] = useState<Limits | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    core.invoke<Limits>("transfer_limits", { limits: null }).then(
      (reply) => live && setLimits(reply),
      (e) => live && setError(describeError(e)),
    );
    return () => {
      live = false;
    };
  }, [core]);
  const apply = (next: Limits) =>
    core.invoke<Limits>("transfer_limits", { limits: next }).then(
      (reply) => {
        setLimits(reply);
        setError(null);
      },
      (e) => setError(describeError(e)),
    );
  return (
    <div className="transfer-limits">
      {error && (
        <p role="alert" className="settings-error">
          {error}
        </p>
      )}
      {limits && (Object.keys(LIMIT_FIELDS) as LimitField[]).map((field) => <LimitInput key={field} field={field} limits={limits} onApply={(next) => void apply(next)} />)}
    </div>
  );
}

export default function FilesPage() {
  const { t } = useTranslation();
  const policy = useSettingsStore((s) => s.settings.conflictPolicy);
  return (
    <div className="settings-page files-page">
      <Section title={t("filesPage.conflict.title")}>
        <ChoiceRow
          name="conflictPolicy"
          label={t("filesPage.conflict.policy")}
          value={policy}
          choices={POLICIES.map((value) => ({ value, label: t(`filesPage.conflict.${value}`) }))}
          onChange={(value) => useSettingsStore.getState().set("conflictPolicy", value)}
        />
      </Section>
      <EditorSection />
      <Section title={t("filesPage.transfer.title")}>
        <LimitsSection />
        <TransferOptionsSection />
      </Section>
      <Section title={t("sync.watch.title")}>
        <RemoteWatchSwitch />
      </Section>
    </div>
  );
}
