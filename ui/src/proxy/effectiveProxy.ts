// Which proxy a host's next connection goes through, worked out the way the core does, so the
// interface can tell which live hosts a settings change would move. Passwords stay in the
// vault: nothing here compares or shows them, and the core resolves `passwordId` itself.
import type { ProxyProfile, Settings } from "../config/defaults";

export interface ProxyConfig {
  kind: "http" | "socks5";
  host: string;
  port: number;
  username?: string;
}

export interface SystemProxySnapshot {
  http: ProxyConfig | null;
  https: ProxyConfig | null;
  socks: ProxyConfig | null;
  enabled: boolean;
}

export type ProxySettings = Pick<Settings, "globalProxyMode" | "globalProxyProfileId" | "proxyProfiles" | "hostProxyRules">;

export interface EffectiveProxy {
  kind: "http" | "socks5";
  host: string;
  port: number;
  username: string | null;
  passwordId: string | null;
}

const SNAPSHOT_ORDER = [
  ["https", "https"],
  ["http", "http"],
  ["socks", "socks"],
] as const;

const validPort = (port: unknown): port is number => typeof port === "number" && Number.isInteger(port) && port >= 1 && port <= 65535;

export function asSnapshot(value: unknown): SystemProxySnapshot | null {
  if (!value || typeof value !== "object") return null;
  const v = value as Record<string, unknown>;
  const entry = (x: unknown): ProxyConfig | null => {
    if (!x || typeof x !== "object") return null;
    const c = x as Record<string, unknown>;
    return typeof c.host === "string" && validPort(c.port) ? { kind: c.kind === "socks5" ? "socks5" : "http", host: c.host, port: c.port } : null;
  };
  return { http: entry(v.http), https: entry(v.https), socks: entry(v.socks), enabled: v.enabled === true };
}

// The present entries, preferred first.
export function snapshotEntries(snapshot: SystemProxySnapshot | null): Array<{ key: "https" | "http" | "socks"; proxy: ProxyConfig }> {
  if (!snapshot?.enabled) return [];
  return SNAPSHOT_ORDER.flatMap(([key]) => (snapshot[key] ? [{ key, proxy: snapshot[key]! }] : []));
}

export function snapshotFingerprint(snapshot: SystemProxySnapshot | null): string {
  const entries = snapshotEntries(snapshot);
  if (entries.length === 0) return "off";
  return `on:${entries.map(({ key, proxy }) => `${key}:${proxy.host}:${proxy.port}`).join("|")}`;
}

export function profileProblem(profile: Pick<ProxyProfile, "host" | "port">): "host" | "port" | null {
  if (profile.host.trim() === "") return "host";
  return validPort(profile.port) ? null : "port";
}

function fromProfile(profile: ProxyProfile | undefined): EffectiveProxy | null {
  if (!profile || profileProblem(profile)) return null;
  return { kind: profile.kind, host: profile.host.trim(), port: profile.port, username: profile.username?.trim() || null, passwordId: profile.passwordId ?? null };
}

export function effectiveProxy(hostId: string, settings: ProxySettings, snapshot: SystemProxySnapshot | null): EffectiveProxy | null {
  const profileById = (id: string | null | undefined) => settings.proxyProfiles.find((p) => p.id === id);
  const rule = settings.hostProxyRules[hostId];
  if (rule?.mode === "off") return null;
  if (rule?.mode === "profile") return fromProfile(profileById(rule.profileId));
  if (settings.globalProxyMode === "system") {
    const preferred = snapshotEntries(snapshot)[0]?.proxy;
    return preferred ? { kind: preferred.kind, host: preferred.host, port: preferred.port, username: preferred.username ?? null, passwordId: null } : null;
  }
  if (settings.globalProxyMode === "profile") return fromProfile(profileById(settings.globalProxyProfileId));
  return null;
}

export const proxyIdentity = (proxy: EffectiveProxy | null) => (proxy ? `${proxy.kind}:${proxy.host}:${proxy.port}:${proxy.username ?? ""}` : "off");

// The live hosts whose proxy would differ between the two states.
export function movedHosts(
  hostIds: readonly string[],
  before: { settings: ProxySettings; snapshot: SystemProxySnapshot | null },
  after: { settings: ProxySettings; snapshot: SystemProxySnapshot | null },
): string[] {
  return hostIds.filter((id) => proxyIdentity(effectiveProxy(id, before.settings, before.snapshot)) !== proxyIdentity(effectiveProxy(id, after.settings, after.snapshot)));
}

type Translate = (key: string, values?: Record<string, unknown>) => string;

const KIND_LABEL = { http: "HTTP", socks5: "SOCKS5" } as const;

// One line for the page: the distinct addresses, the first in full, the rest by their kinds.
export function systemStateText(snapshot: SystemProxySnapshot | null, t: Translate): string {
  const entries = snapshotEntries(snapshot);
  if (entries.length === 0) return t("proxy.system.off");
  const pairs: Array<{ address: string; kinds: string[] }> = [];
  for (const { proxy } of entries) {
    const address = `${proxy.host}:${proxy.port}`;
    const kind = KIND_LABEL[proxy.kind];
    const pair = pairs.find((p) => p.address === address);
    if (!pair) pairs.push({ address, kinds: [kind] });
    else if (!pair.kinds.includes(kind)) pair.kinds.push(kind);
  }
  const [first, ...rest] = pairs;
  const [host, port] = [first.address.slice(0, first.address.lastIndexOf(":")), first.address.slice(first.address.lastIndexOf(":") + 1)];
  if (rest.length === 0) return t("proxy.system.on", { host, port });
  const extras = rest.map((p) => `${p.kinds.join("+")} @ ${p.address}`).join("、 ");
  return t("proxy.system.onMore", { host, port, extras });
}
