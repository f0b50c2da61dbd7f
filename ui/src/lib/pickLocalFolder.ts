// The native folder dialog through the core: the picked folder, or null when the dialog was
// dismissed or failed. A failure is told in a notice, since the caller keeps what it had.
import type { Invoke } from "../bridge/core";
import { describeError, t } from "../i18n";
import { toast } from "../stores/toastStore";

export async function pickLocalFolder(invoke: Invoke): Promise<string | null> {
  try {
    return (await invoke<string | null>("pick_local_dir")) || null;
  } catch (error) {
    toast.error(t("folderPick.failed"), describeError(error));
    return null;
  }
}
