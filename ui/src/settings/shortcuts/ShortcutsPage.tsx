import { useState } from "react";
import { useTranslation } from "react-i18next";

import { useSettingsStore } from "../../stores/settingsStore";
import { Section } from "../form/FormKit";
import "../settingsPages.css";
import { BUILTIN_ROWS, bindingLabel, bindingTakenBy, captureBinding, conflictingActions, type Binding } from "./bindings";

export default function ShortcutsPage() {
  const { t } = useTranslation();
  const custom = useSettingsStore((s) => s.settings.customShortcuts);
  const [action, setAction] = useState(BUILTIN_ROWS[0].action);
  const [captured, setCaptured] = useState<string | null>(null);
  const actionLabel = (id: string) => t(`form.shortcuts.actions.${/^space-\d$/.test(id) ? "space-1" : id}`);
  const store = (list: Binding[]) => useSettingsStore.getState().set("customShortcuts", list);
  const takenBy = captured ? bindingTakenBy(captured, custom) : null;

  return (
    <div className="settings-page shortcuts-page">
      <Section title={t("form.shortcuts.builtin")}>
        <ul className="settings-list builtin-shortcuts">
          {BUILTIN_ROWS.map((row) => (
            <li key={row.action} data-action={row.action}>
              <span className="settings-item-text">{actionLabel(row.action)}</span>
              <kbd>{bindingLabel(row.binding)}</kbd>
            </li>
          ))}
        </ul>
      </Section>

      <Section title={t("form.shortcuts.custom")} className="custom-shortcuts">
        <ul className="settings-list">
          {custom.length === 0 && <li className="settings-empty">{t("form.shortcuts.none")}</li>}
          {custom.map((entry, index) => {
            const conflicts = conflictingActions(entry, custom);
            return (
              <li key={index} className="custom-shortcut" data-action={entry.action}>
                <div className="settings-item-text">
                  <span>{actionLabel(entry.action)}</span>
                  {conflicts.length > 0 && <small className="settings-error shortcut-conflict">{t("form.shortcuts.conflictsWith", { action: conflicts.map(actionLabel).join("/") })}</small>}
                </div>
                <kbd>{bindingLabel(entry.binding)}</kbd>
                <button type="button" data-action="remove-shortcut" onClick={() => store(custom.filter((_, i) => i !== index))}>
                  {t("form.shortcuts.remove")}
                </button>
              </li>
            );
          })}
        </ul>
        <div className="settings-add">
          <select name="shortcutAction" aria-label={t("form.shortcuts.action")} value={action} onChange={(e) => setAction(e.currentTarget.value)}>
            {BUILTIN_ROWS.map((row) => (
              <option key={row.action} value={row.action}>
                {actionLabel(row.action)}
              </option>
            ))}
          </select>
          <input
            name="shortcutCapture"
            readOnly
            data-captures-shortcuts
            placeholder={t("form.shortcuts.capture")}
            value={captured ? bindingLabel(captured) : ""}
            data-binding={captured ?? ""}
            onKeyDown={(e) => {
              if (e.key === "Tab" && !e.ctrlKey && !e.altKey && !e.metaKey) return;
              e.preventDefault();
              e.stopPropagation();
              const binding = captureBinding(e);
              if (binding) setCaptured(binding);
            }}
          />
          <button
            type="button"
            data-action="add-shortcut"
            disabled={!captured || takenBy !== null}
            onClick={() => {
              if (!captured || takenBy) return;
              store([...custom, { action, binding: captured }]);
              setCaptured(null);
            }}
          >
            {t("form.shortcuts.add")}
          </button>
        </div>
        {takenBy && <p className="settings-error shortcut-taken">{t("form.shortcuts.taken", { action: actionLabel(takenBy) })}</p>}
      </Section>
    </div>
  );
}
