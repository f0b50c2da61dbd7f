// Reading a previewed file's bytes through the core, and the texts of a failed read.
import type { Core } from "../bridge/core";
import { toAppError } from "../errors/appError";
import { describeError, t } from "../i18n";
import { limitInMiB } from "./providers";

export function base64Bytes(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export async function readPreviewBytes(core: Core, path: string, limit: number): Promise<Uint8Array> {
  return base64Bytes(await core.invoke<string>("preview_local_read_bytes", { path, maxBytes: limit }));
}

// The too-large text names the provider's limit; any other failure shows the error's own text.
export const isTooLarge = (error: unknown) => (toAppError(error).detail ?? "").includes("file too large");

export function readFailureText(error: unknown, limit: number): string {
  return isTooLarge(error) ? t("preview.tooLarge", { limit: limitInMiB(limit) }) : describeError(error);
}
