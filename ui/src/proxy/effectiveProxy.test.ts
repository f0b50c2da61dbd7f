import { describe, expect, it } from "vitest";

import { t } from "../i18n";
import { effectiveProxy, movedHosts, profileProblem, proxyIdentity, snapshotFingerprint, systemStateText, type ProxySettings, type SystemProxySnapshot } from "./effectiveProxy";

const http = (host: string, port: number) => ({ kind: "http" as const, host, port });
const socks = (host: string, port: number) => ({ kind: "socks5" as const, host, port });
const snap = (fields: Partial<SystemProxySnapshot>): SystemProxySnapshot => ({ http: null, https: null, socks: null, enabled: true, ...fields });

const settings = (fields: Partial<ProxySettings> = {}): ProxySettings => ({
  globalProxyMode: "off",
  globalProxyProfileId: null,
  proxyProfiles: [
    { id: "p1", name: "corp", kind: "socks5", host: " 10.0.0.9 ", port: 1080, username: " u ", passwordId: "vault-x" },
    { id: "bad", name: "broken", kind: "http", host: "h", port: 0 },
  ],
  hostProxyRules: {},
  ...fields,
});

describe("the system snapshot's fingerprint", () => {
  it.each<[SystemProxySnapshot | null, string]>([
    [null, "off"],
    [snap({ enabled: false, http: http("a", 1) }), "off"],
    [snap({}), "off"],
    [snap({ socks: socks("s", 1080), http: http("h", 80), https: http("hs", 443) }), "on:https:hs:443|http:h:80|socks:s:1080"],
    [snap({ socks: socks("s", 1080) }), "on:socks:s:1080"],
  ])("%j", (snapshot, fingerprint) => {
    expect(snapshotFingerprint(snapshot)).toBe(fingerprint);
  });
});

describe("a host's effective proxy", () => {
  const both = snap({ https: http("secure", 443), socks: socks("s", 1080) });
  it.each<[string, Partial<ProxySettings>, SystemProxySnapshot | null, string]>([
    ["system mode prefers https over socks", { globalProxyMode: "system" }, both, "http:secure:443:"],
    ["system mode with a disabled snapshot", { globalProxyMode: "system" }, { ...both, enabled: false }, "off"],
    ["profile mode, trimmed, without the password", { globalProxyMode: "profile", globalProxyProfileId: "p1" }, null, "socks5:10.0.0.9:1080:u"],
    ["profile mode naming an invalid profile", { globalProxyMode: "profile", globalProxyProfileId: "bad" }, null, "off"],
    ["a host rule off beats the global profile", { globalProxyMode: "profile", globalProxyProfileId: "p1", hostProxyRules: { h: { mode: "off" } } }, null, "off"],
    ["a host rule naming a deleted profile", { globalProxyMode: "system", hostProxyRules: { h: { mode: "profile", profileId: "gone" } } }, both, "off"],
    ["a host rule's profile beats system mode", { globalProxyMode: "system", hostProxyRules: { h: { mode: "profile", profileId: "p1" } } }, both, "socks5:10.0.0.9:1080:u"],
  ])("%s", (_, fields, snapshot, identity) => {
    expect(proxyIdentity(effectiveProxy("h", settings(fields), snapshot))).toBe(identity);
  });

  it("lists the live hosts whose route a change moves", () => {
    const before = { settings: settings({ globalProxyMode: "system", hostProxyRules: { pinned: { mode: "off" } } }), snapshot: both };
    const after = { settings: before.settings, snapshot: null };
    expect(movedHosts(["a", "pinned", "b"], before, after)).toEqual(["a", "b"]);
  });

  it.each([
    [{ host: " ", port: 8080 }, "host"],
    [{ host: "h", port: 0 }, "port"],
    [{ host: "h", port: 65536 }, "port"],
    [{ host: "h", port: 65535 }, null],
  ])("profile %j", (profile, problem) => {
    expect(profileProblem(profile)).toBe(problem);
  });
});

describe("the system state line", () => {
  it.each<[SystemProxySnapshot | null, string]>([
    [null, "未启用"],
    [snap({ http: http("p", 3128) }), "已启用：p:3128"],
    [snap({ https: http("p", 3128), http: http("p", 3128) }), "已启用：p:3128"],
    [snap({ https: http("p", 3128), http: http("q", 80), socks: socks("q", 80) }), "已启用：p:3128（另有 HTTP+SOCKS5 @ q:80）"],
    [snap({ http: http("q", 80), socks: socks("s", 1080) }), "已启用：q:80（另有 SOCKS5 @ s:1080）"],
  ])("%j", (snapshot, text) => {
    expect(systemStateText(snapshot, t)).toBe(text);
  });
});
