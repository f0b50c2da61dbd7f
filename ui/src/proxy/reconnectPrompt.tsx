// After a proxy change: which live hosts still use the old route, and reconnecting the ones
// the user keeps ticked.
import { useState } from "react";
import { useTranslation } from "react-i18next";

import type { Core } from "../bridge";
import type { HostProfile } from "../config/defaults";
import { serializeDocument } from "../config/persistence";
import { hostDisplayName } from "../connections/hostOrder";
import { t } from "../i18n";
import { getSettings } from "../stores/settingsStore";
import { useHostStore } from "../stores/hostStore";
import { useConnectionStore } from "../stores/liveStores";
import { useModalStore } from "../stores/modalStore";
import { useWorkspaceStore } from "../stores/workspaceStore";
import { movedHosts, type ProxySettings, type SystemProxySnapshot } from "./effectiveProxy";
import { useSystemProxyStore } from "./systemProxyStore";

export const proxySettingsOf = (s: ProxySettings): ProxySettings => ({
  globalProxyMode: s.globalProxyMode,
  globalProxyProfileId: s.globalProxyProfileId,
  proxyProfiles: s.proxyProfiles,
  hostProxyRules: s.hostProxyRules,
});

// The hosts with a terminal or a file session in the workspace, each once: those with an SSH
// pane open, then those whose latest connection report names a file session.
export function liveHostIds(panes: Iterable<{ kind: string; hostId?: string }>, connections: Record<string, Record<string, unknown>>): string[] {
  const ids = new Set<string>();
  for (const pane of panes) if (pane.kind === "ssh" && pane.hostId) ids.add(pane.hostId);
  for (const [id, report] of Object.entries(connections)) {
    const file = report.file as { sessionId?: unknown } | undefined;
    if (typeof file?.sessionId === "string" && file.sessionId !== "") ids.add(id);
  }
  return [...ids];
}

function liveHosts(): HostProfile[] {
  const workspace = useWorkspaceStore.getState();
  const saved = useHostStore.getState().hosts;
  return liveHostIds(Object.values(workspace.panes), useConnectionStore.getState().byId).flatMap((id) => {
    const host = saved.find((h) => h.id === id) ?? (workspace.quickConnectHosts[id] as HostProfile | undefined);
    return host ? [host] : [];
  });
}

function HostChoice({ hosts, chosen }: { hosts: HostProfile[]; chosen: Set<string> }) {
  const { t } = useTranslation();
  const [, redraw] = useState(0);
  const toggle = (id: string) => {
    if (chosen.has(id)) chosen.delete(id);
    else chosen.add(id);
    redraw((n) => n + 1);
  };
  const all = chosen.size === hosts.length;
  return (
    <div className="proxy-reconnect">
      <p>{t("proxy.prompt.body")}</p>
      <button
        type="button"
        data-action="toggle-all"
        onClick={() => {
          if (all) chosen.clear();
          else hosts.forEach((h) => chosen.add(h.id));
          redraw((n) => n + 1);
        }}
      >
        {t(all ? "proxy.prompt.none" : "proxy.prompt.all")}
      </button>
      <ul>
        {hosts.map((h) => (
          <li key={h.id}>
            <label>
              <input type="checkbox" data-host-id={h.id} checked={chosen.has(h.id)} onChange={() => toggle(h.id)} />
              {hostDisplayName(h)}
            </label>
          </li>
        ))}
      </ul>
    </div>
  );
}

export async function offerProxyReconnect(
  core: Core,
  before: { settings: ProxySettings; snapshot: SystemProxySnapshot | null },
  after: { settings: ProxySettings; snapshot: SystemProxySnapshot | null },
): Promise<void> {
  const store = useSystemProxyStore.getState();
  if (store.promptOpen) return;
  const live = liveHosts();
  const moved = new Set(movedHosts(live.map((h) => h.id), before, after));
  const hosts = live.filter((h) => moved.has(h.id));
  if (hosts.length === 0) return;
  const chosen = new Set(hosts.map((h) => h.id));
  store.setPromptOpen(true);
  const answer = await useModalStore.getState().open({
    title: t("proxy.prompt.title"),
    body: <HostChoice hosts={hosts} chosen={chosen} />,
    buttons: [
      { label: t("proxy.cancel"), value: "cancel" },
      { label: t("proxy.prompt.reconnect"), value: "reconnect", primary: true },
    ],
  });
  useSystemProxyStore.getState().setPromptOpen(false);
  if (answer !== "reconnect") return;
  // The core reads the proxy keys from the stored document when it connects: the change must
  // be written before the reconnections, not when the debounced save comes round.
  await core.call("store_write", { json: JSON.stringify(serializeDocument()) }).catch(() => {});
  for (const host of hosts) {
    if (chosen.has(host.id)) void core.call("connection_reconnect", { hostId: host.id, host }).catch(() => {});
  }
}

// Every change the network page makes goes through here, so the question follows it.
export function changeProxySettings(core: Core, change: () => void): void {
  const before = proxySettingsOf(getSettings());
  change();
  const after = proxySettingsOf(getSettings());
  const snapshot = useSystemProxyStore.getState().snapshot;
  void offerProxyReconnect(core, { settings: before, snapshot }, { settings: after, snapshot });
}
