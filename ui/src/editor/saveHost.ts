// Storing an edited host, and reconnecting it when the edit reaches a live connection.
import type { HostProfile } from "../config/defaults";
import { describeError, t } from "../i18n";
import type { Services } from "../services/services";
import { dangerConfirm } from "../components/PasswordPrompt";
import { useHostStore } from "../stores/hostStore";
import { toast, useToastStore } from "../stores/toastStore";
import { hostDisplayName } from "../connections/hostOrder";
import { affectsConnection } from "./hostDraft";
import { affectedCounts, hasLiveConnections, PARTIAL_NOTICE_MS, reconnectOutcome, type ConnectionResources, type ReconnectResult } from "./reconnectOutcome";

// "closed": stored (and maybe reconnected), the dialog may go; "kept": nothing stored.
export type SaveResult = "closed" | "kept";

export async function saveHost(services: Services, before: HostProfile | null, host: HostProfile): Promise<SaveResult> {
  const store = () => useHostStore.getState().upsertHost(host);
  try {
    if (!before || !affectsConnection(before, host)) {
      store();
      return "closed";
    }
    const resources = (await services.core.call("connection_resources", { hostId: host.id })) as ConnectionResources | null;
    if (!resources || !hasLiveConnections(resources)) {
      store();
      return "closed";
    }
    const ok = await dangerConfirm(t("editor.confirmTitle"), t("editor.confirmBody", affectedCounts(resources)), t("editor.confirmButton"));
    if (!ok) return "kept";
    store();
    await reconnect(services, host);
    return "closed";
  } catch (error) {
    toast.error(t("editor.failed"), describeError(error));
    return "kept";
  }
}

async function reconnect(services: Services, host: HostProfile): Promise<void> {
  const notice = toast.running(t("editor.reconnecting", { name: hostDisplayName(host) }));
  const update = useToastStore.getState().update;
  try {
    const result = (await services.core.call("connection_reconnect", { hostId: host.id, host })) as ReconnectResult | null;
    const outcome = reconnectOutcome(result ?? {}, t, describeError);
    update(notice, { kind: outcome.partial ? "error" : "success", title: outcome.title, description: outcome.description, duration: outcome.duration });
  } catch (error) {
    update(notice, { kind: "error", title: t("editor.reconnectFailed"), description: describeError(error), duration: PARTIAL_NOTICE_MS });
  }
}
