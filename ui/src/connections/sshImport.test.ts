import { describe, expect, it } from "vitest";

import type { HostProfile } from "../config/defaults";
import { importHosts, proxyJumpHost, skipReason, type SshConfigEntry } from "./sshImport";

const entry = (alias: string, more: Partial<SshConfigEntry> = {}): SshConfigEntry => ({
  alias, aliases: [alias], host: alias, port: null, username: null, identityFile: null, proxyJump: null,
  lineStart: 1, lineEnd: 1, ...more,
});
const saved = (id: string, name: string, host: string, more: Partial<HostProfile> = {}): HostProfile => ({
  id, name, host, port: 22, username: "", auth: { type: "agent" }, group: "", tags: [], favorite: false,
  encoding: "utf-8", ...more,
});

describe("ssh configuration import", () => {
  it("skips Match blocks, wildcard entries and hosts that are saved already", () => {
    const hosts = [saved("s1", "db", "db.lan", { username: "root", port: 2222 })];
    expect(skipReason(entry("Match host db", { skipReason: "match" }), hosts)).toBe("match");
    expect(skipReason(entry("Match host *", { skipReason: "match", host: "db.lan", port: 2222, username: "root" }), hosts)).toBe("match");
    expect(skipReason(entry("*"), hosts)).toBe("wildcard");
    expect(skipReason(entry("web-?"), hosts)).toBe("wildcard");
    expect(skipReason(entry("db", { host: "db.lan", port: 2222, username: "root" }), hosts)).toBe("duplicate");
    expect(skipReason(entry("db", { host: "db.lan", username: "root" }), hosts)).toBeNull();
    expect(skipReason(entry("plain", { host: "db.lan", port: 22 }), [saved("s2", "x", "db.lan")])).toBe("duplicate");
  });

  it.each([
    ["alice@Bastion:2222", "bastion"],
    ["bastion", "bastion"],
    ["a@b@gate", "gate"],
    ["none", null],
    ["OFF", null],
    [null, null],
  ])("ProxyJump %s names %s", (value, host) => {
    expect(proxyJumpHost(value)).toBe(host);
  });

  it("makes profiles with one-hop chains to imported aliases first, then saved names and addresses", () => {
    let n = 0;
    const ids = () => `new-${++n}`;
    const hosts = [saved("s-name", "Gate", "10.0.0.9"), saved("s-addr", "other", "jump.example")];
    const made = importHosts(
      [
        entry("app", { host: "app.lan", port: 2200, username: "deploy", identityFile: "~/.ssh/app", proxyJump: "me@edge:22" }),
        entry("edge", { aliases: ["edge", "EDGE2"], host: "edge.lan" }),
        entry("viaName", { proxyJump: "gate" }),
        entry("viaAddr", { proxyJump: "JUMP.example" }),
        entry("nowhere", { proxyJump: "unknown" }),
      ],
      hosts,
      ids,
    );
    expect(made[0]).toEqual({
      id: "new-1", name: "app", host: "app.lan", port: 2200, username: "deploy",
      auth: { type: "key", keyPath: "~/.ssh/app" }, group: "", tags: ["imported"], favorite: false,
      encoding: "utf-8", jumpChain: ["new-2"],
    });
    expect(made[1]).toMatchObject({ port: 22, username: "", auth: { type: "agent" } });
    expect(made[1].jumpChain).toBeUndefined();
    expect(made.slice(2).map((h) => h.jumpChain)).toEqual([["s-name"], ["s-addr"], undefined]);
  });
});
