import type { HostProfile } from "../config/defaults";

// Hosts from the user's OpenSSH configuration, as ssh_config_parse reads its Host blocks.
export interface SshConfigEntry {
  alias: string;
  aliases: string[];
  host: string;
  port: number | null;
  username: string | null;
  identityFile: string | null;
  proxyJump: string | null;
  lineStart: number;
  lineEnd: number;
  // Present on blocks the core lists but does not import: "match" for a Match block.
  skipReason?: "match";
}

export type SkipReason = "match" | "wildcard" | "duplicate";

const sameText = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

// Why an entry cannot be imported: the core says so (a Match block), a pattern matches many
// targets, or the host is saved already.
export function skipReason(entry: SshConfigEntry, saved: HostProfile[]): SkipReason | null {
  if (entry.skipReason) return entry.skipReason;
  if (entry.alias === "*" || /[*?]/.test(entry.alias)) return "wildcard";
  const port = entry.port ?? 22;
  const user = entry.username ?? "";
  if (saved.some((h) => h.host === entry.host && h.port === port && h.username === user)) return "duplicate";
  return null;
}

// The host a ProxyJump value names: after the last "@", before the last ":", lower-cased;
// "none" and "off" name no jump.
export function proxyJumpHost(value: string | null): string | null {
  if (!value) return null;
  const trimmed = value.trim();
  if (!trimmed || sameText(trimmed, "none") || sameText(trimmed, "off")) return null;
  let host = trimmed.slice(trimmed.lastIndexOf("@") + 1);
  const colon = host.lastIndexOf(":");
  if (colon >= 0) host = host.slice(0, colon);
  return host.toLowerCase() || null;
}

function importedProfile(entry: SshConfigEntry, id: string): HostProfile {
  return {
    id,
    name: entry.alias,
    host: entry.host,
    port: entry.port ?? 22,
    username: entry.username ?? "",
    auth: entry.identityFile ? { type: "key", keyPath: entry.identityFile } : { type: "agent" },
    group: "",
    tags: ["imported"],
    favorite: false,
    encoding: "utf-8",
  };
}

// The chosen entries as new host profiles in the given order, with one-hop jump chains once
// all of them exist: a ProxyJump host is looked for among the imported entries' aliases,
// then the saved hosts' names, then their addresses.
export function importHosts(chosen: SshConfigEntry[], saved: HostProfile[], newId: () => string): HostProfile[] {
  const imported = chosen.map((entry) => importedProfile(entry, newId()));
  const findJump = (name: string): string | undefined => {
    const byAlias = chosen.findIndex((e) => e.aliases.some((a) => sameText(a, name)));
    if (byAlias >= 0) return imported[byAlias].id;
    return (saved.find((h) => sameText(h.name, name)) ?? saved.find((h) => sameText(h.host, name)))?.id;
  };
  return imported.map((profile, i) => {
    const jumpName = proxyJumpHost(chosen[i].proxyJump);
    const jumpId = jumpName ? findJump(jumpName) : undefined;
    return jumpId && jumpId !== profile.id ? { ...profile, jumpChain: [jumpId] } : profile;
  });
}
