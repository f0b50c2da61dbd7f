// Reading a previewed file's bytes through the core, and the texts of a failed read.
import type { Core } from "../bridge/core";
import { toAppError } from "../errors/appError";
import { describeError, t } from "../i18n";
import { limitInMiB } from "./providers";

// The core replies with the bytes themselves (an ArrayBuffer in the page).
export async function readPreviewBytes(core: Core, path: string, limit: number): Promise<Uint8Array> {
  return new Uint8Array(await core.invoke<ArrayBuffer>("preview_local_read_bytes", { path, maxBytes: limit }));
}

// The too-large text names the provider's limit; any other failure shows the error's own text.
export const isTooLarge = (error: unknown) => (toAppError(error).detail ?? "").includes("file too large");

export function readFailureText(error: unknown, limit: number): string {
  return isTooLarge(error) ? t("preview.tooLarge", { limit: limitInMiB(limit) }) : describeError(error);
}
