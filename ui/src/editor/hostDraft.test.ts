import { describe, expect, it } from "vitest";

import type { HostProfile } from "../config/defaults";
import { affectsConnection, finishHost, finishLocal, hostProblem, localProblem, maskSecretId, newHostDraft, splitTags, withoutSecret } from "./hostDraft";

const base: HostProfile = {
  ...newHostDraft(),
  id: "h1",
  name: "web",
  host: "10.0.0.1",
  username: "root",
  auth: { type: "key", keyPath: "~/.ssh/id_ed25519", passphraseId: "passphrase-1" },
  jumpChain: ["j1"],
};

describe("the connection-affecting diff", () => {
  it.each<[string, Partial<HostProfile>]>([
    ["name", { name: "other" }],
    ["tags", { tags: ["prod"] }],
    ["encoding", { encoding: "gbk" }],
    ["shell init script", { shellInitScript: "ls" }],
    ["emoji, group and favourite", { emoji: "🐧", group: "g", favorite: true }],
    ["agent forwarding from absent to false", { agentForwarding: false }],
    ["an empty pre-connect script where there was none", { preConnectScript: "" }],
    ["the same chain as a new list", { jumpChain: ["j1"] }],
  ])("%s never reconnects", (_, change) => {
    expect(affectsConnection(base, { ...base, ...change })).toBe(false);
  });

  it.each<[string, Partial<HostProfile>]>([
    ["host", { host: "10.0.0.2" }],
    ["port", { port: 2222 }],
    ["user name", { username: "admin" }],
    ["auth kind", { auth: { type: "agent" } }],
    ["key path", { auth: { type: "key", keyPath: "~/.ssh/other", passphraseId: "passphrase-1" } }],
    ["passphrase id", { auth: { type: "key", keyPath: "~/.ssh/id_ed25519" } }],
    ["agent forwarding", { agentForwarding: true }],
    ["pre-connect script", { preConnectScript: "echo" }],
    ["post-connect script", { postConnectScript: "echo" }],
    ["chain order", { jumpChain: ["j1", "j2"] }],
    ["chain removed", { jumpChain: undefined }],
  ])("%s reconnects", (_, change) => {
    expect(affectsConnection(base, { ...base, ...change })).toBe(true);
  });

  it("compares the password id of password auth", () => {
    const withPassword = { ...base, auth: { type: "password", passwordId: "password-a" } } as HostProfile;
    expect(affectsConnection(withPassword, { ...withPassword, auth: { type: "password", passwordId: "password-b" } })).toBe(true);
    expect(affectsConnection(withPassword, { ...withPassword, auth: { type: "password", passwordId: "password-a" } })).toBe(false);
  });
});

describe("masked secret ids", () => {
  it.each([
    ["ab", "ab••••"],
    ["password", "pa••••"],
    ["password-", "pass••••ord-"],
    ["password-mabc123xyz", "pass••••3xyz"],
  ])("%s", (id, masked) => {
    expect(maskSecretId(id)).toBe(masked);
  });
});

describe("host form checks", () => {
  it.each([
    [" ", "", "hostAndUser"],
    ["", "root", "host"],
    ["h", " ", "user"],
    ["h", "root", null],
  ])("host %j user %j", (host, username, problem) => {
    expect(hostProblem({ host, username })).toBe(problem);
  });

  it("splits tags at both commas and names the host after its address when unnamed", () => {
    expect(splitTags(" a ,b，，c ,")).toEqual(["a", "b", "c"]);
    const stored = finishHost({ ...base, name: "  " }, "x，y");
    expect(stored).toMatchObject({ name: "10.0.0.1", tags: ["x", "y"] });
  });

  it("removing a secret keeps the rest of the auth", () => {
    expect(withoutSecret({ type: "password", passwordId: "p" })).toEqual({ type: "password" });
    expect(withoutSecret({ type: "key", keyPath: "k", passphraseId: "p" })).toEqual({ type: "key", keyPath: "k" });
  });
});

describe("local profile checks", () => {
  const profile = { name: "dev", shell: "/bin/bash", env: [{ key: "A", value: "1" }] };
  it.each([
    [{ name: " " }, "nameAndShell"],
    [{ shell: "" }, "nameAndShell"],
    [{ env: [{ key: "A=B", value: "" }] }, "envKey"],
    [{ env: [{ key: " ", value: "x" }] }, "envKey"],
    [{ env: [{ key: "A\0", value: "x" }] }, "envKey"],
    [{}, null],
  ])("%j", (change, problem) => {
    expect(localProblem({ ...profile, ...change })).toBe(problem);
  });

  it("trims names, shell, folder and keys but not values", () => {
    const stored = finishLocal({ id: "l", name: " dev ", shell: " /bin/bash ", cwd: " /tmp ", startupScript: "", env: [{ key: " A ", value: " v " }] });
    expect(stored).toMatchObject({ name: "dev", shell: "/bin/bash", cwd: "/tmp", env: [{ key: "A", value: " v " }] });
  });
});
