import type { HostProfile } from "../config/defaults";

export const RECENT_LIMIT = 12;
export const ORDER_STEP = 1000;

export const hostDisplayName = (host: Pick<HostProfile, "name" | "host">) => host.name || host.host;

// Dragged order first; hosts never dragged follow by their last connection, then by name.
export function compareHosts(a: HostProfile, b: HostProfile, collator: Intl.Collator): number {
  const orderA = typeof a.displayOrder === "number" ? a.displayOrder : null;
  const orderB = typeof b.displayOrder === "number" ? b.displayOrder : null;
  if (orderA !== null && orderB !== null && orderA !== orderB) return orderA - orderB;
  if (orderA !== null && orderB === null) return -1;
  if (orderA === null && orderB !== null) return 1;
  const recent = (b.lastConnectedAt ?? 0) - (a.lastConnectedAt ?? 0);
  if (recent !== 0) return recent;
  return collator.compare(hostDisplayName(a), hostDisplayName(b));
}

export function sortHosts(hosts: readonly HostProfile[], language: string): HostProfile[] {
  const collator = new Intl.Collator(language);
  return [...hosts].sort((a, b) => compareHosts(a, b, collator));
}

// The first hosts in host order that were ever connected.
export function recentHosts(ordered: readonly HostProfile[]): HostProfile[] {
  return ordered.filter((h) => typeof h.lastConnectedAt === "number" && h.lastConnectedAt > 0).slice(0, RECENT_LIMIT);
}

// The moved host takes the target's place in the list, then every host is numbered in steps,
// so the dragged order survives hosts added later; null when there is nothing to move.
export function reorderHosts(hosts: readonly HostProfile[], movedId: string, targetId: string): HostProfile[] | null {
  if (movedId === targetId) return null;
  const from = hosts.findIndex((h) => h.id === movedId);
  const to = hosts.findIndex((h) => h.id === targetId);
  if (from < 0 || to < 0) return null;
  const list = [...hosts];
  const [moved] = list.splice(from, 1);
  list.splice(to, 0, moved);
  return list.map((h, i) => ({ ...h, displayOrder: (i + 1) * ORDER_STEP }));
}
