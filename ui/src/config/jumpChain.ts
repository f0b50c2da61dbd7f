import type { HostProfile } from "./defaults";

export type JumpChainProblem =
  | { reason: "too_long" }
  | { reason: "self_reference" | "duplicate_in_chain" | "missing_host" | "nested_chain" | "cycle"; hop: number };

export const MAX_HOPS = 4;

export function normalizeJumpChain(chain: readonly string[] | undefined): string[] {
  const out: string[] = [];
  for (const id of chain ?? []) {
    if (!id || id === out[out.length - 1]) continue;
    out.push(id);
  }
  return out;
}

// Hop positions count from 1.
export function validateJumpChain(hostId: string, chain: readonly string[] | undefined, hosts: HostProfile[]): JumpChainProblem | null {
  const hops = normalizeJumpChain(chain);
  if (hops.length > MAX_HOPS) return { reason: "too_long" };
  const byId = new Map(hosts.map((h) => [h.id, h]));
  for (let i = 0; i < hops.length; i++) {
    const hop = i + 1;
    const id = hops[i];
    if (id === hostId) return { reason: "self_reference", hop };
    if (i > 0 && hops[i - 1] === id) return { reason: "duplicate_in_chain", hop };
    const profile = byId.get(id);
    if (!profile) return { reason: "missing_host", hop };
    const own = normalizeJumpChain(profile.jumpChain);
    if (own.includes(hostId)) return { reason: "cycle", hop };
    if (own.length > 0) return { reason: "nested_chain", hop };
  }
  return null;
}

export function hopCandidates(hostId: string, chain: readonly string[], hosts: HostProfile[]): HostProfile[] {
  return hosts.filter((h) => {
    const own = normalizeJumpChain(h.jumpChain);
    return h.id !== hostId && !chain.includes(h.id) && own.length === 0 && !own.includes(hostId);
  });
}

export function jumpChainLabel(host: HostProfile, hosts: HostProfile[]): string {
  const byId = new Map(hosts.map((h) => [h.id, h]));
  const label = (h: HostProfile) => h.name || `${h.username}@${h.host}`;
  const hops = normalizeJumpChain(host.jumpChain).map((id) => {
    const h = byId.get(id);
    return h ? label(h) : id;
  });
  return [...hops, label(host)].join(" → ");
}
