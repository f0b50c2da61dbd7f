// Colour schemes: built-in and custom cards, the editor with its counterpart generator, and
// export and import as a file.
import { useState } from "react";
import { useTranslation } from "react-i18next";

import type { TerminalColors } from "../../config/defaults";
import { newId } from "../../config/ids";
import { BUILTIN_TERMINAL_THEMES, COLOUR_KEYS } from "../../config/themeSettings";
import { dangerConfirm } from "../../components/PasswordPrompt";
import { describeError } from "../../i18n";
import { useServices } from "../../services/ServicesContext";
import { useSettingsStore } from "../../stores/settingsStore";
import { toast } from "../../stores/toastStore";
import { terminalTheme } from "../../terminal/themes";
import { Section } from "../form/FormKit";
import { counterpartScheme, exportDocument, EXPORT_FILE_NAME, importSchemes, IMPORT_MAX_BYTES, type CustomScheme } from "./schemeFiles";

const BUILTIN_NAMES: Record<string, [string, boolean]> = {
  "github-dark": ["GitHub Dark", true],
  "github-light": ["GitHub Light", false],
  "solarized-dark": ["Solarized Dark", true],
  dracula: ["Dracula", true],
  "one-light": ["One Light", false],
};
const SAMPLE_COLOURS = ["red", "green", "yellow", "blue", "magenta", "cyan"];
const COLOUR = /^#[0-9a-fA-F]{6}$/;

function Sample({ theme }: { theme: TerminalColors }) {
  const c = (key: string, fallback: string) => theme[key] ?? fallback;
  return (
    <div className="scheme-sample" style={{ background: c("background", "#000"), color: c("foreground", "#ccc") }}>
      <div>
        <span style={{ color: c("green", "#3fb950") }}>user@host</span>:<span style={{ color: c("blue", "#58a6ff") }}>~/src</span>$ ls
      </div>
      <div>
        <span style={{ color: c("blue", "#58a6ff") }}>docs/</span> README.md
      </div>
      <div className="scheme-swatches">
        {SAMPLE_COLOURS.map((key) => (
          <span key={key} style={{ background: c(key, "#888") }} />
        ))}
        <span style={{ background: "#5f87af" }} title="256" />
        <span style={{ background: "rgb(255,128,0)" }} title="true colour" />
      </div>
    </div>
  );
}

function SchemeEditor({ draft, isNew, onClose }: { draft: CustomScheme; isNew: boolean; onClose(): void }) {
  const { t } = useTranslation();
  const [scheme, setScheme] = useState(draft);
  const store = useSettingsStore.getState;
  const save = () => {
    const list = store().settings.customTerminalThemes.filter((s) => s.id !== scheme.id);
    store().set("customTerminalThemes", [...list, { ...scheme, name: scheme.name.trim() }]);
    if (isNew) store().set("terminalTheme", scheme.id);
    onClose();
  };
  const counterpart = () => {
    const made = counterpartScheme({ ...scheme, name: scheme.name.trim() });
    store().set("customTerminalThemes", [...store().settings.customTerminalThemes, made]);
    toast.success(t("tp.counterpartMade", { name: made.name }));
  };
  return (
    <div className="scheme-editor" data-scheme-editor={scheme.id}>
      <label className="settings-row">
        <span>{t("tp.name")}</span>
        <input name="schemeName" placeholder={t("tp.namePlaceholder")} value={scheme.name} onChange={(e) => setScheme({ ...scheme, name: e.currentTarget.value })} />
      </label>
      <label className="settings-row">
        <input type="checkbox" name="schemeDark" checked={scheme.dark} onChange={(e) => setScheme({ ...scheme, dark: e.currentTarget.checked })} />
        <span>{t("tp.dark")}</span>
      </label>
      <div className="scheme-colours">
        {COLOUR_KEYS.map((key) => (
          <label key={key} className="settings-row">
            <input
              type="color"
              name={`colour-${key}`}
              value={COLOUR.test(scheme.theme[key] ?? "") ? scheme.theme[key] : "#000000"}
              onChange={(e) => setScheme({ ...scheme, theme: { ...scheme.theme, [key]: e.currentTarget.value } })}
            />
            <span>{key}</span>
          </label>
        ))}
      </div>
      <Sample theme={scheme.theme} />
      <div className="settings-row">
        <button type="button" data-action="save-scheme" disabled={!scheme.name.trim()} onClick={save}>
          {t("tp.save")}
        </button>
        <button type="button" data-action="counterpart" disabled={!scheme.name.trim()} onClick={counterpart}>
          {t("tp.counterpart")}
        </button>
        <button type="button" onClick={onClose}>
          {t("tp.cancel")}
        </button>
      </div>
    </div>
  );
}

export function SchemeSection() {
  const { t } = useTranslation();
  const { core } = useServices();
  const settings = useSettingsStore((s) => s.settings);
  const set = useSettingsStore((s) => s.set);
  const [editing, setEditing] = useState<{ draft: CustomScheme; isNew: boolean } | null>(null);
  const custom = settings.customTerminalThemes;

  const startNew = () => {
    const current = terminalTheme(settings) as TerminalColors;
    const own = custom.find((s) => s.id === settings.terminalTheme);
    const dark = own?.dark ?? BUILTIN_NAMES[settings.terminalTheme]?.[1] ?? true;
    setEditing({ draft: { id: `custom-${newId()}`, name: "", dark, theme: { ...current } }, isNew: true });
  };
  const remove = async (scheme: CustomScheme) => {
    if (!(await dangerConfirm(t("tp.deleteTitle"), t("tp.deleteBody", { name: scheme.name }), t("tp.delete")))) return;
    set("customTerminalThemes", useSettingsStore.getState().settings.customTerminalThemes.filter((s) => s.id !== scheme.id));
  };
  const exportAll = async () => {
    const path = await core.invoke<string | null>("pick_local_save_path", { defaultName: EXPORT_FILE_NAME, extensions: ["json"] }).catch(() => null);
    if (!path) return;
    try {
      await core.invoke("fs_write_text", { path, content: exportDocument(custom) });
      toast.success(t("tp.exported", { count: custom.length }), path);
    } catch (error) {
      toast.error(t("tp.exportFailed"), describeError(error));
    }
  };
  const importFile = async () => {
    const path = await core.invoke<string | null>("pick_local_file", { extensions: ["json"] }).catch(() => null);
    if (!path) return;
    const text = await core.invoke<string>("editor_local_read_text", { path, maxBytes: IMPORT_MAX_BYTES }).catch(() => null);
    const schemes = typeof text === "string" ? importSchemes(text) : null;
    if (!schemes) return void toast.error(t("tp.importInvalid"));
    set("customTerminalThemes", [...useSettingsStore.getState().settings.customTerminalThemes, ...schemes]);
    toast.success(t("tp.imported", { count: schemes.length }));
  };

  const card = (id: string, name: string, theme: TerminalColors, own?: CustomScheme) => (
    <div
      key={id}
      role="radio"
      tabIndex={0}
      aria-checked={settings.terminalTheme === id}
      data-scheme={id}
      className={`scheme-card${settings.terminalTheme === id ? " active" : ""}`}
      onClick={() => set("terminalTheme", id)}
      onKeyDown={(e) => {
        if (!own || (e.key !== "Enter" && e.key !== " ")) return;
        e.preventDefault();
        set("terminalTheme", id);
      }}
    >
      <strong>{name}</strong>
      <Sample theme={theme} />
      {own && (
        <div className="settings-row" onClick={(e) => e.stopPropagation()}>
          <button type="button" data-action="edit-scheme" onClick={() => setEditing({ draft: { ...own, theme: { ...own.theme } }, isNew: false })}>
            {t("tp.edit")}
          </button>
          <button type="button" data-action="delete-scheme" onClick={() => void remove(own)}>
            {t("tp.delete")}
          </button>
        </div>
      )}
    </div>
  );

  return (
    <Section title={t("tp.schemes")} className="scheme-section">
      <small className="settings-empty">{t("tp.schemesHint")}</small>
      <div className="scheme-cards" role="radiogroup">
        {BUILTIN_TERMINAL_THEMES.map((id) => card(id, BUILTIN_NAMES[id][0], terminalTheme({ terminalTheme: id, customTerminalThemes: [] }) as TerminalColors))}
      </div>
      <h4>{t("tp.customSchemes")}</h4>
      <div className="scheme-cards" role="radiogroup">
        {custom.map((s) => card(s.id, s.name, s.theme, s))}
      </div>
      <div className="settings-row">
        <button type="button" data-action="new-scheme" onClick={startNew}>
          {t("tp.newScheme")}
        </button>
        <button type="button" data-action="export-schemes" onClick={() => void exportAll()}>
          {t("tp.export")}
        </button>
        <button type="button" data-action="import-schemes" onClick={() => void importFile()}>
          {t("tp.import")}
        </button>
      </div>
      {editing && <SchemeEditor key={editing.draft.id} draft={editing.draft} isNew={editing.isNew} onClose={() => setEditing(null)} />}
    </Section>
  );
}
