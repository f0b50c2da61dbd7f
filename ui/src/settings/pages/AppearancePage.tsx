import { useTranslation } from "react-i18next";

import { ACCENT_COLOURS } from "../../appearance/appearance";
import { convertFileSrc } from "../../bridge";
import type { Settings } from "../../config/defaults";
import { LANGUAGES } from "../../i18n";
import { useServices } from "../../services/ServicesContext";
import { useSettingsStore } from "../../stores/settingsStore";
import { toast } from "../../stores/toastStore";
import { ChoiceRow, RangeRow, Section, SelectRow, ToggleRow } from "../form/FormKit";
import "../settingsPages.css";
import { backgroundDataUrl } from "./backgroundImage";
import { ToolMenuEditor } from "./ToolMenuEditor";

const THEMES = ["dark", "light", "midnight", "sepia"] as const;
const MODES: Array<Settings["backgroundMode"]> = ["none", "image", "live"];
const LANGUAGE_NAMES: Record<string, string> = { "zh-CN": "简体中文", "en-US": "English" };

export default function AppearancePage() {
  const { t } = useTranslation();
  const { core } = useServices();
  const s = useSettingsStore((state) => state.settings);
  const set = useSettingsStore((state) => state.set);
  const customAccent = s.accentColor.startsWith("#") ? s.accentColor : "#4c8dff";

  const pickImage = async () => {
    const path = (await core.invoke<string | null>("pick_local_file", { extensions: ["png", "jpg", "jpeg", "webp", "gif", "bmp"] }).catch(() => null)) ?? null;
    if (!path) return;
    try {
      set("backgroundImage", await backgroundDataUrl(convertFileSrc(path)));
    } catch (error) {
      toast.error(t("form.appearance.imageFailed"), String((error as Error)?.message ?? error));
    }
  };

  return (
    <div className="settings-page appearance-page">
      <Section title={t("form.appearance.language")}>
        <SelectRow name="language" label={t("form.appearance.language")} value={s.language} choices={LANGUAGES.map((value) => ({ value, label: LANGUAGE_NAMES[value] }))} onChange={(v) => set("language", v)} />
      </Section>

      <Section title={t("form.appearance.theme")}>
        <div className="theme-cards" role="radiogroup" aria-label={t("form.appearance.theme")}>
          {THEMES.map((id) => (
            <button key={id} type="button" role="radio" aria-checked={s.theme === id} data-theme-card={id} className={`theme-card theme-card-${id}${s.theme === id ? " active" : ""}`} onClick={() => set("theme", id)}>
              {t(`form.appearance.themes.${id}`)}
            </button>
          ))}
        </div>
      </Section>

      <Section title={t("form.appearance.accent")}>
        <div className="settings-row accent-row">
          <button type="button" data-accent="theme" aria-pressed={s.accentColor === "theme"} onClick={() => set("accentColor", "theme")}>
            {t("form.appearance.accentTheme")}
          </button>
          {Object.entries(ACCENT_COLOURS).map(([id, colour]) => (
            <button key={id} type="button" data-accent={id} aria-pressed={s.accentColor === id} aria-label={id} className="accent-swatch" style={{ background: colour }} onClick={() => set("accentColor", id)} />
          ))}
          <input type="color" name="accentCustom" aria-label={t("form.appearance.accentCustom")} value={customAccent} onChange={(e) => set("accentColor", e.currentTarget.value)} />
        </div>
        <div className="settings-row">
          <button type="button" data-action="ui-font-smaller" aria-label={t("form.appearance.smaller")} onClick={() => set("uiFontSize", s.uiFontSize - 1)} disabled={s.uiFontSize <= 12}>
            −
          </button>
          <span className="ui-font-size">{t("form.appearance.uiFontSize", { size: s.uiFontSize })}</span>
          <button type="button" data-action="ui-font-larger" aria-label={t("form.appearance.larger")} onClick={() => set("uiFontSize", s.uiFontSize + 1)} disabled={s.uiFontSize >= 20}>
            +
          </button>
        </div>
      </Section>

      <Section title={t("form.appearance.background")}>
        <ChoiceRow name="backgroundMode" label={t("form.appearance.background")} value={s.backgroundMode} choices={MODES.map((value) => ({ value, label: t(`form.appearance.backgroundModes.${value}`) }))} onChange={(v) => set("backgroundMode", v)} />
        {s.backgroundMode === "image" && (
          <>
            <div className="settings-row">
              <button type="button" data-action="pick-background" onClick={() => void pickImage()}>
                {t("form.appearance.pickImage")}
              </button>
              <button type="button" data-action="clear-background" disabled={!s.backgroundImage} onClick={() => set("backgroundImage", null)}>
                {t("form.appearance.clearImage")}
              </button>
            </div>
            <RangeRow name="backgroundOpacity" label={t("form.appearance.imageOpacity", { percent: Math.round(s.backgroundOpacity * 100) })} min={0.05} max={1} step={0.05} value={s.backgroundOpacity} onChange={(v) => set("backgroundOpacity", v)} />
            <RangeRow name="backgroundBlur" label={t("form.appearance.imageBlur", { px: s.backgroundBlur })} min={0} max={40} step={1} value={s.backgroundBlur} onChange={(v) => set("backgroundBlur", v)} />
          </>
        )}
        {s.backgroundMode === "live" && (
          <RangeRow name="liveBlurIntensity" label={t("form.appearance.liveBlur", { percent: s.liveBlurIntensity })} min={30} max={100} step={5} value={s.liveBlurIntensity} onChange={(v) => set("liveBlurIntensity", v)} />
        )}
        <ToggleRow name="transparentBackground" label={t("form.appearance.transparent")} checked={s.transparentBackground} onChange={(v) => set("transparentBackground", v)} />
        <ToggleRow name="material" label={t("form.appearance.frosted")} checked={s.material === "frosted"} onChange={(v) => set("material", v ? "frosted" : "none")} />
        <ToggleRow name="sidebarUseEmoji" label={t("form.appearance.sidebarEmoji")} checked={s.sidebarUseEmoji} onChange={(v) => set("sidebarUseEmoji", v)} />
      </Section>

      <Section title={t("form.appearance.toolMenu")}>
        <ToolMenuEditor />
      </Section>
    </div>
  );
}
