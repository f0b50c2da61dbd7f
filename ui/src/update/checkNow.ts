// The check the user asks for: every outcome is shown, and a version opens the install
// dialog even when it is the one a silent check would skip.
import type { Core } from "../bridge";
import { t } from "../i18n";
import { useToastStore } from "../stores/toastStore";
import { setUpdateSettings } from "./updateChecks";
import { useUpdateDialogStore } from "./updateDialogStore";
import { updateErrorText } from "./updateError";
import type { UpdateInfo } from "./updateModel";

export const UP_TO_DATE_MS = 3000;
export const CHECK_FAILED_MS = 5000;

export function showCheckFailure(error: unknown): void {
  useToastStore.getState().show({ kind: "error", title: t("update.checkFailed"), description: updateErrorText(error), duration: CHECK_FAILED_MS });
}

export async function checkNow(core: Core, now: () => number = Date.now): Promise<void> {
  let reply: UpdateInfo | null;
  try {
    reply = (await core.invoke<UpdateInfo | null>("update_check")) ?? null;
  } catch (error) {
    showCheckFailure(error);
    return;
  }
  setUpdateSettings({ lastCheckAt: now() });
  if (!reply) {
    useToastStore.getState().show({ kind: "success", title: t("update.upToDate"), duration: UP_TO_DATE_MS });
    return;
  }
  useUpdateDialogStore.getState().open(reply);
}
