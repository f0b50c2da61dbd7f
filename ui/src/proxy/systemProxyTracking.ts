// The system proxy watch as the interface runs it from start-up: the tracker's changes become
// the settings' fingerprint, a notice and the reconnect question.
import type { Core } from "../bridge";
import { t } from "../i18n";
import { getSettings, useSettingsStore } from "../stores/settingsStore";
import { toast } from "../stores/toastStore";
import { snapshotEntries } from "./effectiveProxy";
import { offerProxyReconnect, proxySettingsOf } from "./reconnectPrompt";
import { useSystemProxyStore } from "./systemProxyStore";
import { SystemProxyTracker } from "./systemProxyTracker";

export function startSystemProxyTracking(core: Core, automatic: (change: () => void) => void = (change) => change()): SystemProxyTracker {
  const tracker = new SystemProxyTracker({
    ask: () => core.call("system_proxy_snapshot"),
    listen: (callback) => core.listen("system-proxy-changed", callback),
    savedFingerprint: () => getSettings().lastSystemProxyFingerprint,
    saveFingerprint: (fingerprint) => automatic(() => useSettingsStore.getState().set("lastSystemProxyFingerprint", fingerprint)),
    applied: (snapshot) => useSystemProxyStore.getState().setSnapshot(snapshot),
    changed: (before, after, beforeFingerprint) => {
      const preferred = snapshotEntries(after)[0]?.proxy;
      if (!(beforeFingerprint === "off" && !preferred)) {
        toast.info(t("proxy.system.changed"), preferred ? `${preferred.host}:${preferred.port}` : t("proxy.system.off"));
      }
      const settings = proxySettingsOf(getSettings());
      void offerProxyReconnect(core, { settings, snapshot: before }, { settings, snapshot: after });
    },
  });
  void tracker.start();
  return tracker;
}
