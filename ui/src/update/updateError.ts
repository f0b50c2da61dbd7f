// The updater's failures come as a code and an English detail that names the stage; the
// stage and the updater's own fixed messages are put in the interface language, and the
// messages of the libraries below it stay as they are.
import { describeError, t } from "../i18n";
import { FALLBACK_CODE } from "../errors/codes";
import { toAppError } from "../errors/appError";

const STAGES: Array<[prefix: string, key: string | null]> = [
  ["updater init: ", "update.error.init"],
  ["updater check: ", "update.error.check"],
  ["download_and_install failed: ", null],
];

const MESSAGES: Record<string, string> = {
  "no update available": "update.error.noUpdate",
  "Updater does not have any endpoints set.": "update.error.noEndpoints",
  "Could not fetch a valid release JSON from the remote": "update.error.noManifest",
};

const message = (text: string) => (MESSAGES[text] ? t(MESSAGES[text]) : text);

// A check's rejection or the text of a finished install's `error`.
export function updateErrorText(error: unknown): string {
  const value = toAppError(error);
  if (value.code !== FALLBACK_CODE) return describeError(error);
  const detail = value.detail ?? "";
  for (const [prefix, key] of STAGES) {
    if (!detail.startsWith(prefix)) continue;
    const rest = message(detail.slice(prefix.length));
    return key ? t(key, { detail: rest }) : rest;
  }
  return message(detail);
}
