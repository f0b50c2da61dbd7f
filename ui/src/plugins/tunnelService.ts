// The context's `tunnels` service: port forwards of saved hosts through the connection
// manager, each start linked to the tunnel rule it matches so that the rule's later edits
// reach the running forward.
import { useHostStore } from "../stores/hostStore";
import { getSettings } from "../stores/settingsStore";
import type { ServiceDeps } from "./serviceDeps";

export interface ForwardSpec {
  kind: "local" | "remote" | "dynamic";
  bindHost: string;
  bindPort: number;
  targetHost: string;
  targetPort: number;
}

interface ForwardInfo {
  id: string;
  sessionId: string;
  [key: string]: unknown;
}

interface Resources {
  terminalSessionId?: string;
}

export const TUNNELS_PLUGIN = "ombrel-tunnels";
const FORWARD_FIELDS = ["kind", "bindHost", "bindPort", "targetHost", "targetPort"] as const;

// The id of the stored rule of this host with the same five forward fields, else null.
export function matchingRuleId(hostId: string, spec: ForwardSpec): string | null {
  const rules = (getSettings().pluginSettings[TUNNELS_PLUGIN] as { tunnels?: unknown } | undefined)?.tunnels;
  if (!Array.isArray(rules)) return null;
  const same = (rule: Record<string, unknown>) => FORWARD_FIELDS.every((field) => String(rule[field]) === String(spec[field]));
  const found = rules.find((rule) => rule && typeof rule === "object" && rule.hostId === hostId && typeof rule.id === "string" && same(rule));
  return found ? String(found.id) : null;
}

export function tunnelService(deps: ServiceDeps) {
  const { core } = deps;
  // The host's terminal session as the manager publishes it now, without waiting for one.
  const currentSession = async (hostId: string): Promise<string> => {
    try {
      return (await core.invoke<Resources>("connection_resources", { hostId }))?.terminalSessionId ?? "";
    } catch {
      return "";
    }
  };
  const waitedSession = (hostId: string) => core.invoke<string>("connection_session", { hostId, owner: "terminal" });
  const forwardsOf = async (hostId: string) => {
    const sessionId = await currentSession(hostId);
    if (!sessionId) return [];
    const forwards = await core.invoke<ForwardInfo[]>("ssh_port_forward_list", { sessionId });
    return (forwards ?? []).map((forward) => ({ ...forward, hostId }));
  };

  return {
    list: async (hostId?: string) => {
      if (hostId !== undefined) return forwardsOf(deps.savedHost(hostId).id);
      const lists = await Promise.all(useHostStore.getState().hosts.map((h) => forwardsOf(h.id)));
      return lists.flat();
    },
    start: async (hostId: string, spec: ForwardSpec) => {
      const host = deps.savedHost(hostId);
      const info = await core.invoke<ForwardInfo>("connection_forward_start", { hostId, spec, ruleId: matchingRuleId(hostId, spec), host });
      await core.invoke("forward_emit_change", { sessionId: info.sessionId, hostId });
      return { ...info, hostId };
    },
    stop: async (hostId: string, forwardId: string) => {
      deps.savedHost(hostId);
      await core.invoke("connection_forward_stop", { hostId, forwardId });
      await core.invoke("forward_emit_change", { sessionId: await currentSession(hostId), hostId });
    },
    probeRemote: async (hostId: string, bindHost: string) => {
      deps.savedHost(hostId);
      return core.invoke("ssh_probe_remote_forward", { sessionId: await waitedSession(hostId), bindHost });
    },
    // Rewrites the server's sshd configuration as root: as strong as running a command.
    applyRemoteConfig: async (hostId: string) => {
      deps.requireProcess();
      deps.savedHost(hostId);
      return core.invoke("ssh_apply_remote_forward_config", { sessionId: await waitedSession(hostId) });
    },
    onChanged: (callback: (hostId: string) => void) =>
      deps.listenHeld("forward://changed", (payload) => callback(String((payload as { hostId?: unknown } | null)?.hostId ?? ""))),
    saveRule: (rule: unknown) => deps.host.invokeService(TUNNELS_PLUGIN, "tunnels", "saveRule", rule),
  };
}
