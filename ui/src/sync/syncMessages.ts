// Sync failures as sentences: a path that went missing gets its error sentence, and a path
// that changed under the sync says so with the path; anything else shows as the core said it.
import { errorSentence, toAppError } from "../errors/appError";
import { FALLBACK_CODE } from "../errors/codes";

type Translate = (key: string, values?: Record<string, unknown>) => string;

const CHANGED_PATH_PREFIXES = ["sync root changed: ", "path changed during sync; compare again: "];

export function syncFailureText(failure: unknown, t: Translate, language?: string): string {
  const error = toAppError(failure);
  const text = error.code === FALLBACK_CODE ? (error.detail ?? "") : "";
  for (const prefix of CHANGED_PATH_PREFIXES) {
    if (text.startsWith(prefix)) return t("sync.pathChanged", { path: text.slice(prefix.length) });
  }
  return errorSentence(error, language);
}
