// Starts the health monitor after the first render and keeps it in step with its settings.
import type { Core } from "../bridge";
import type { CommandReply } from "../bridge/commands";
import { t } from "../i18n";
import { useHostStore } from "../stores/hostStore";
import { getSettings, useSettingsStore } from "../stores/settingsStore";
import { HealthMonitor, healthNotice, systemClock } from "./healthMonitor";

// Shorter than the shortest interval, so one pass's probes end before the next is due.
const PROBE_TIMEOUT_MS = 5000;

export function startHealthMonitor(core: Pick<Core, "invoke">): () => void {
  const monitor = new HealthMonitor({
    hosts: () => useHostStore.getState().hosts,
    settings: () => getSettings().healthMonitor,
    probe: (host) => core.invoke<CommandReply<"host_probe">>("host_probe", { host: host.host, port: host.port, timeoutMs: PROBE_TIMEOUT_MS }),
    notify: (change) => {
      const options = healthNotice(change, t);
      core.invoke("plugin:notification|notify", { options }).catch((error) => console.warn("health notification:", error));
    },
    clock: systemClock,
  });
  monitor.apply();
  const unsubscribe = useSettingsStore.subscribe((s, prev) => s.settings.healthMonitor !== prev.settings.healthMonitor && monitor.apply());
  return () => {
    unsubscribe();
    monitor.stop();
  };
}
