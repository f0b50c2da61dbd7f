import { useTranslation } from "react-i18next";

import type { Settings } from "../../config/defaults";
import { useSettingsStore } from "../../stores/settingsStore";
import { toast } from "../../stores/toastStore";
import { RangeRow, Section, SelectRow, ToggleRow } from "../form/FormKit";
import "../settingsPages.css";
import { FontSection } from "./FontSection";
import { SchemeSection } from "./SchemeSection";
import "./terminalPage.css";

const WEIGHTS = ["normal", "bold", "100", "200", "300", "400", "500", "600", "700", "800", "900"];
const TERM_TYPES = ["xterm-256color", "xterm", "screen-256color", "tmux-256color", "vt100"];
const choices = (values: readonly string[], label: (v: string) => string = (v) => v) => values.map((value) => ({ value, label: label(value) }));

// The plain editors of the terminal keys, each stored at once within its bounds.
function PlainControls() {
  const { t } = useTranslation();
  const s = useSettingsStore((state) => state.settings);
  const set = useSettingsStore((state) => state.set);
  const toggle = (key: keyof Settings, label: string, disabled?: boolean, after?: (on: boolean) => void) => (
    <ToggleRow
      name={key}
      label={label}
      checked={s[key] === true}
      disabled={disabled}
      onChange={(on) => {
        set(key, on as never);
        after?.(on);
      }}
    />
  );
  const idle = s.idleNotification;
  const setIdle = (patch: Partial<Settings["idleNotification"]>) => set("idleNotification", { ...idle, ...patch });
  return (
    <>
      <Section title={t("tp.text")}>
        <RangeRow name="fontSize" label={t("tp.fontSize", { value: s.fontSize })} min={9} max={24} step={1} value={s.fontSize} onChange={(v) => set("fontSize", v)} />
        <RangeRow name="lineHeight" label={t("tp.lineHeight", { value: s.lineHeight.toFixed(2) })} min={1} max={2} step={0.05} value={s.lineHeight} onChange={(v) => set("lineHeight", v)} />
        <RangeRow name="letterSpacing" label={t("tp.letterSpacing", { value: s.letterSpacing })} min={-4} max={8} step={1} value={s.letterSpacing} onChange={(v) => set("letterSpacing", v)} />
        <SelectRow name="fontWeight" label={t("tp.fontWeight")} value={s.fontWeight} choices={choices(WEIGHTS)} onChange={(v) => set("fontWeight", v)} />
        <SelectRow name="fontWeightBold" label={t("tp.fontWeightBold")} value={s.fontWeightBold} choices={choices(WEIGHTS)} onChange={(v) => set("fontWeightBold", v)} />
        {toggle("drawBoldTextInBrightColors", t("tp.boldBright"))}
        {toggle("customGlyphs", t("tp.customGlyphs"))}
        {toggle("ligatures", t("tp.ligatures"))}
        {toggle("unicode11", t("tp.unicode11"))}
      </Section>
      <Section title={t("tp.cursor")}>
        <SelectRow name="cursorStyle" label={t("tp.cursorStyle")} value={s.cursorStyle} choices={choices(["block", "underline", "bar"] as const, (v) => t(`tp.cursorStyles.${v}`))} onChange={(v) => set("cursorStyle", v as Settings["cursorStyle"])} />
        {toggle("cursorBlink", t("tp.cursorBlink"))}
        {toggle("smoothCursor", t("tp.smoothCursor"))}
        <SelectRow
          name="smoothCursorSpeed"
          label={t("tp.smoothCursorSpeed")}
          value={s.smoothCursorSpeed}
          disabled={!s.smoothCursor}
          choices={choices(["agile", "balanced", "graceful"], (v) => t(`tp.speeds.${v}`))}
          onChange={(v) => set("smoothCursorSpeed", v as Settings["smoothCursorSpeed"])}
        />
      </Section>
      <Section title={t("tp.behaviour")}>
        <RangeRow name="scrollback" label={t("tp.scrollback", { value: s.scrollback })} min={1000} max={100000} step={1000} value={s.scrollback} onChange={(v) => set("scrollback", v)} />
        {toggle("copyOnSelect", t("tp.copyOnSelect"), s.freeTypeMode)}
        {toggle("confirmBeforePaste", t("tp.confirmBeforePaste"))}
        <SelectRow name="bellMode" label={t("tp.bell")} value={s.bell.mode} choices={choices(["both", "sound", "visual", "none"], (v) => t(`tp.bellModes.${v}`))} onChange={(v) => set("bell", { ...s.bell, mode: v as Settings["bell"]["mode"] })} />
        <ToggleRow name="bellNotify" label={t("tp.bellNotify")} checked={s.bell.notifyUnfocused} disabled={s.bell.mode === "none"} onChange={(on) => set("bell", { ...s.bell, notifyUnfocused: on })} />
        <ToggleRow name="idleEnabled" label={t("tp.idle")} checked={idle.enabled} onChange={(enabled) => setIdle({ enabled })} />
        <RangeRow name="idleThreshold" label={t("tp.idleThreshold", { value: idle.idleThresholdMs })} min={500} max={30000} step={500} value={idle.idleThresholdMs} disabled={!idle.enabled} onChange={(v) => setIdle({ idleThresholdMs: v })} />
        <RangeRow name="idleMinActive" label={t("tp.idleMinActive", { value: idle.minActiveMs })} min={0} max={30000} step={500} value={idle.minActiveMs} disabled={!idle.enabled} onChange={(v) => setIdle({ minActiveMs: v })} />
        <RangeRow name="idleMinChunks" label={t("tp.idleMinChunks", { value: idle.minChunkCount })} min={1} max={50} step={1} value={idle.minChunkCount} disabled={!idle.enabled} onChange={(v) => setIdle({ minChunkCount: v })} />
        <ToggleRow name="idleSystem" label={t("tp.idleSystem")} checked={idle.systemNotification} disabled={!idle.enabled} onChange={(systemNotification) => setIdle({ systemNotification })} />
        <SelectRow name="termType" label={t("tp.termType")} value={s.termType} choices={choices(TERM_TYPES)} onChange={(v) => set("termType", v)} />
        {toggle("macOptionIsMeta", t("tp.optionMeta"))}
        {toggle("altClickMovesCursor", t("tp.altClick"))}
        {toggle("linksRequireModifier", t("tp.linksModifier"))}
        {toggle("allowTitleReport", t("tp.titleReport"))}
        {toggle("freeTypeMode", t("tp.freeType"), false, (on) => on && toast.info(t("tp.freeTypeOn")))}
      </Section>
    </>
  );
}

export default function TerminalPage() {
  return (
    <div className="settings-page terminal-page">
      <SchemeSection />
      <FontSection />
      <PlainControls />
    </div>
  );
}
