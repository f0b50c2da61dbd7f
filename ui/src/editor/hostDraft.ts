// What the host form does with a profile before it is stored: the defaults of a new host, the
// tags text, the checks that must pass, and whether an edit touches a live connection.
import type { HostAuth, HostProfile, LocalProfile } from "../config/defaults";
import { newId } from "../config/ids";

export function newHostDraft(): HostProfile {
  return { id: newId(), name: "", host: "", port: 22, username: "", auth: { type: "agent" }, group: "", tags: [], favorite: false, encoding: "utf-8" };
}

export const splitTags = (text: string): string[] =>
  text
    .split(/[,，]/)
    .map((tag) => tag.trim())
    .filter((tag) => tag.length > 0);

export type HostProblem = "hostAndUser" | "host" | "user";

export function hostProblem(host: Pick<HostProfile, "host" | "username">): HostProblem | null {
  const noHost = host.host.trim() === "";
  const noUser = host.username.trim() === "";
  if (noHost && noUser) return "hostAndUser";
  if (noHost) return "host";
  return noUser ? "user" : null;
}

// The profile as it is stored from the form's texts.
export function finishHost(draft: HostProfile, tagsText: string): HostProfile {
  return { ...draft, name: draft.name.trim() || draft.host, tags: splitTags(tagsText) };
}

const sameAuth = (a: HostAuth, b: HostAuth): boolean => {
  if (a.type !== b.type) return false;
  if (a.type === "password" && b.type === "password") return a.passwordId === b.passwordId;
  if (a.type === "key" && b.type === "key") return a.keyPath === b.keyPath && a.passphraseId === b.passphraseId;
  return true;
};

const sameChain = (a: readonly string[] = [], b: readonly string[] = []) => a.length === b.length && a.every((id, i) => id === b[i]);

// Name, emoji, group, tags, favourite, encoding and the shell-init script only change what the
// next session shows, so they never justify tearing down a live one.
export function affectsConnection(before: HostProfile, after: HostProfile): boolean {
  return (
    before.host !== after.host ||
    before.port !== after.port ||
    before.username !== after.username ||
    !sameAuth(before.auth, after.auth) ||
    (before.agentForwarding ?? false) !== (after.agentForwarding ?? false) ||
    (before.preConnectScript ?? "") !== (after.preConnectScript ?? "") ||
    (before.postConnectScript ?? "") !== (after.postConnectScript ?? "") ||
    !sameChain(before.jumpChain, after.jumpChain)
  );
}

// Enough of a vault id to tell two apart, never enough to rebuild it.
export function maskSecretId(id: string): string {
  const chars = [...id];
  if (chars.length <= 8) return `${chars.slice(0, 2).join("")}••••`;
  return `${chars.slice(0, 4).join("")}••••${chars.slice(-4).join("")}`;
}

// "移除" only forgets the reference: the vault keeps the secret.
export function withoutSecret(auth: HostAuth): HostAuth {
  if (auth.type === "password") return { type: "password" };
  if (auth.type === "key") return { type: "key", keyPath: auth.keyPath };
  return auth;
}

export function withSecret(auth: HostAuth, id: string): HostAuth {
  if (auth.type === "password") return { type: "password", passwordId: id };
  if (auth.type === "key") return { ...auth, passphraseId: id };
  return auth;
}

// The kind of secret the auth can still take: none once it holds one, or for the agent.
export function secretKindAwaiting(auth: HostAuth): "password" | "passphrase" | null {
  if (auth.type === "password") return auth.passwordId ? null : "password";
  if (auth.type === "key") return auth.passphraseId ? null : "passphrase";
  return null;
}

// Switching kinds keeps what the new kind can use.
export function authOfType(auth: HostAuth, type: HostAuth["type"]): HostAuth {
  if (type === auth.type) return auth;
  if (type === "key") return { type: "key", keyPath: "" };
  return type === "password" ? { type: "password" } : { type: "agent" };
}

export type LocalProblem = "nameAndShell" | "envKey";

const badKey = (key: string) => key.trim() === "" || key.includes("=") || key.includes("\0");

export function localProblem(profile: Pick<LocalProfile, "name" | "shell" | "env">): LocalProblem | null {
  if (profile.name.trim() === "" || profile.shell.trim() === "") return "nameAndShell";
  return profile.env.some((row) => badKey(row.key)) ? "envKey" : null;
}

export function finishLocal(profile: LocalProfile): LocalProfile {
  return {
    ...profile,
    name: profile.name.trim(),
    shell: profile.shell.trim(),
    cwd: profile.cwd.trim(),
    env: profile.env.map((row) => ({ key: row.key.trim(), value: row.value })),
  };
}
