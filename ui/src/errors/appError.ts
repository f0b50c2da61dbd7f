import { ERROR_CODES, ERROR_TEXTS_EN, ERROR_TEXTS_ZH, FALLBACK_CODE } from "./codes";

export interface AppError {
  code: string;
  detail?: string;
}

// Unicode White_Space, as the core trims details.
const WHITE_SPACE = "[\\u0009-\\u000D\\u0020\\u0085\\u00A0\\u1680\\u2000-\\u200A\\u2028\\u2029\\u202F\\u205F\\u3000]";
const TRIM = new RegExp(`^${WHITE_SPACE}+|${WHITE_SPACE}+$`, "g");

// The core's rule for failure texts: a table code alone, or a code, ":" and a detail. Unlike
// the core an empty detail stays "" (so the sentence gets an empty insertion either way).
export function parseAppError(text: string): AppError {
  for (const [code] of ERROR_CODES) {
    if (text === code) return { code, detail: "" };
    if (text.startsWith(code + ":")) return { code, detail: text.slice(code.length + 1).replace(TRIM, "") };
  }
  return { code: FALLBACK_CODE, detail: text };
}

// Whatever a command rejected with, as an AppError.
export function toAppError(error: unknown): AppError {
  if (error && typeof error === "object" && typeof (error as { code?: unknown }).code === "string") {
    const { code, detail } = error as { code: string; detail?: unknown };
    return typeof detail === "string" ? { code, detail } : { code };
  }
  if (typeof error === "string") return parseAppError(error);
  if (error instanceof Error) return { code: FALLBACK_CODE, detail: error.message };
  return { code: FALLBACK_CODE, detail: String(error) };
}

export type Language = "zh-CN" | "en-US";

// The localised sentence for any reply error; a code without a sentence shows its detail,
// or the code itself.
export function errorSentence(error: unknown, language: Language | string = "zh-CN"): string {
  const value = toAppError(error);
  const texts = language === "en-US" ? ERROR_TEXTS_EN : ERROR_TEXTS_ZH;
  const sentence = texts[value.code];
  if (sentence === undefined) return value.detail ? value.detail : value.code;
  return sentence.split("{{detail}}").join(value.detail ?? "");
}

// The desktop layer answers commands that are not built yet with this detail.
export function isNotImplemented(error: unknown): boolean {
  const value = toAppError(error);
  return value.code === FALLBACK_CODE && (value.detail ?? "").startsWith("not implemented:");
}
