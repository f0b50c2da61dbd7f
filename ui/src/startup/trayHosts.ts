import type { HostProfile } from "../config/defaults";

export function trayLabel(host: HostProfile): string {
  if (host.name) return host.name;
  const base = host.username ? `${host.username}@${host.host}` : host.host;
  return host.port && host.port !== 22 ? `${base}:${host.port}` : base;
}

export const trayHosts = (hosts: HostProfile[]) => hosts.map((h) => ({ id: h.id, label: trayLabel(h) }));
