import { create } from "zustand";

import type { CommandReply } from "../bridge/commands";
import type { HostProfile } from "../config/defaults";
import type { Invoke } from "../bridge";

export type Reachability =
  | { state: "unknown" | "pending" }
  | { state: "reachable"; latencyMs?: number }
  | { state: "unreachable"; error: string };

interface ReachabilityStore {
  hosts: Record<string, Reachability>;
  set(id: string, value: Reachability): void;
}

export const useReachabilityStore = create<ReachabilityStore>((set) => ({
  hosts: {},
  set: (id, value) => set((s) => ({ hosts: { ...s.hosts, [id]: value } })),
}));

const LIMIT = 12;
const PAUSE_MS = 3000;

// One pass: every saved host not already being probed, at most 12 at a time.
export async function probePass(hosts: HostProfile[], invoke: Invoke, probing: Set<string>): Promise<void> {
  const store = useReachabilityStore.getState();
  const todo = hosts.filter((h) => !probing.has(h.id));
  for (const h of todo) {
    const known = store.hosts[h.id]?.state;
    if (!h.host || !h.port) store.set(h.id, { state: "unknown" });
    else if (known !== "reachable" && known !== "unreachable") store.set(h.id, { state: "pending" });
  }
  const queue = todo.filter((h) => h.host && h.port);
  const worker = async () => {
    for (let h = queue.shift(); h; h = queue.shift()) {
      probing.add(h.id);
      try {
        const answer = await invoke<CommandReply<"host_probe">>("host_probe", {
          host: h.host,
          port: h.port,
          timeoutMs: 2500,
        });
        useReachabilityStore
          .getState()
          .set(h.id, answer.ok ? { state: "reachable", latencyMs: answer.latencyMs } : { state: "unreachable", error: answer.error || "unreachable" });
      } catch {
        useReachabilityStore.getState().set(h.id, { state: "unreachable", error: "probe-error" });
      } finally {
        probing.delete(h.id);
      }
    }
  };
  await Promise.all(Array.from({ length: Math.min(LIMIT, queue.length) }, worker));
}

export function startReachabilityPoll(getHosts: () => HostProfile[], invoke: Invoke): () => void {
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const probing = new Set<string>();
  const run = async () => {
    if (stopped) return;
    await probePass(getHosts(), invoke, probing);
    if (!stopped) timer = setTimeout(run, PAUSE_MS);
  };
  void run();
  return () => {
    stopped = true;
    clearTimeout(timer);
  };
}
