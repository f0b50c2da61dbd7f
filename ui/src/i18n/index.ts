import i18next from "i18next";
import { initReactI18next } from "react-i18next";

import { errorSentence } from "../errors/appError";
import { appTexts } from "./appTexts";
import { centerTexts } from "./centerTexts";
import { credentialTexts } from "./credentialTexts";
import { editorTexts } from "./editorTexts";
import { filesTexts } from "./filesTexts";
import { editCopyTexts } from "./editCopyTexts";
import { healthTexts } from "./healthTexts";
import { monitorTexts } from "./monitorTexts";
import { processTexts } from "./processTexts";
import { terminalViewTexts } from "./terminalView";
import { updateTexts } from "./updateTexts";
import { viewTexts } from "./viewTexts";
import { workspaceTexts } from "./workspaceTexts";
import { settingsFormTexts } from "./settingsFormTexts";
import { paletteTexts } from "./paletteTexts";
import { recordingTexts } from "./recordingTexts";
import { terminalPageTexts } from "./terminalPageTexts";
import { pluginTexts } from "./pluginTexts";
import { previewTexts } from "./previewTexts";
import { syncTexts } from "./syncTexts";
import { transferResultTexts } from "./transferResultTexts";

export const LANGUAGES = ["zh-CN", "en-US"] as const;

export const i18n = i18next.createInstance();
void i18n.use(initReactI18next).init({
  resources: { "zh-CN": { translation: {} }, "en-US": { translation: {} } },
  lng: "zh-CN",
  fallbackLng: "zh-CN",
  supportedLngs: [...LANGUAGES],
  interpolation: { escapeValue: false },
  initAsync: false,
});
// Each feature keeps its texts, in both languages, in a file of its own.
for (const feature of [appTexts, terminalViewTexts, workspaceTexts, viewTexts, centerTexts, editorTexts, credentialTexts, monitorTexts, updateTexts, processTexts, healthTexts, settingsFormTexts, paletteTexts, recordingTexts, terminalPageTexts, filesTexts, pluginTexts, previewTexts, syncTexts, editCopyTexts, transferResultTexts]) {
  for (const [lng, texts] of Object.entries(feature)) i18n.addResourceBundle(lng, "translation", texts, true, false);
}

export const t = (key: string, values?: Record<string, unknown>) => i18n.t(key, values ?? {}) as string;

// Any reply error as a sentence in the interface language.
export const describeError = (error: unknown) => errorSentence(error, i18n.language);

// The setting, else what the browser prefers when it is one of ours, else Chinese.
export function pickLanguage(setting: string | undefined, detected: readonly string[] = navigator.languages ?? []): string {
  if (setting && (LANGUAGES as readonly string[]).includes(setting)) return setting;
  for (const lang of detected) {
    if ((LANGUAGES as readonly string[]).includes(lang)) return lang;
    if (lang.toLowerCase().startsWith("en")) return "en-US";
    if (lang.toLowerCase().startsWith("zh")) return "zh-CN";
  }
  return "zh-CN";
}
