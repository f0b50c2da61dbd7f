import { describe, expect, it } from "vitest";

import type { HostProfile } from "./defaults";
import { hopCandidates, jumpChainLabel, validateJumpChain } from "./jumpChain";
import { expandTemplate, recordingFolder, resolveRecordingPath, safeFileName } from "./recordingPath";

const host = (id: string, jumpChain?: string[], name = id): HostProfile => ({
  id, name, host: `${id}.lan`, port: 22, username: "u", auth: { type: "agent" }, group: "", tags: [], favorite: false, encoding: "utf-8", jumpChain,
});

describe("jump chains", () => {
  const hosts = [host("self"), host("a"), host("b"), host("c"), host("d"), host("e"), host("nested", ["a"]), host("back", ["self"])];
  it.each([
    [[], null],
    [["a", "", "a", "b"], null],
    [["a", "b", "c", "d", "e"], { reason: "too_long" }],
    [["a", "self"], { reason: "self_reference", hop: 2 }],
    [["missing"], { reason: "missing_host", hop: 1 }],
    [["a", "nested"], { reason: "nested_chain", hop: 2 }],
    [["back"], { reason: "cycle", hop: 1 }],
  ])("%j → %j", (chain, problem) => {
    expect(validateJumpChain("self", chain, hosts)).toEqual(problem);
  });

  it("offers only plain hosts not yet in the chain and labels the chain", () => {
    expect(hopCandidates("self", ["a"], hosts).map((h) => h.id)).toEqual(["b", "c", "d", "e"]);
    expect(jumpChainLabel(host("self", ["a", "b"]), [...hosts, { ...host("b"), name: "" }].slice(1))).toBe("a → u@b.lan → self");
  });
});

describe("recording paths", () => {
  const now = new Date(2026, 0, 2, 3, 4, 5);
  it.each([
    [" . . ", "local", "local"],
    [" / ", "local", "_"],
    ["a//b\\\\c", "x", "a_b_c"],
    ["..name.. ", "x", "name"],
    ["CON", "x", "_CON"],
    ["lpt9", "x", "_lpt9"],
    ["com10", "x", "com10"],
  ])("%j is made safe as %j", (value, fallback, safe) => {
    expect(safeFileName(value, fallback)).toBe(safe);
  });

  it("expands every placeholder and resolves the home folder", () => {
    const ctx = { kind: "ssh", paneId: "p/1", host: "10.0.0.1", user: "root", hostName: "web" };
    expect(expandTemplate("{host}-{user}-{hostName}-{kind}-{pane}-{date}-{time}-{id}", ctx, now, () => 0)).toBe(
      "10.0.0.1-root-web-ssh-p_1-2026-01-02-03-04-05-0000",
    );
    expect(expandTemplate("{host}{user}{hostName}", { kind: "local", paneId: "p", local: true }, now)).toBe("localuserLocal");
    expect(resolveRecordingPath("~/r/{id}.cast", ctx, "/home/u", now)).toMatchObject({ ok: true, path: expect.stringMatching(/^\/home\/u\/r\/[0-9a-z]{4}\.cast$/) });
    expect(resolveRecordingPath("~/x.cast", ctx, null)).toEqual({ ok: false, error: "cannot resolve `~` (no home directory)" });
    expect(resolveRecordingPath("/tmp/", ctx, "/h").ok).toBe(false);
    expect(resolveRecordingPath("  ", ctx, "/h").ok).toBe(false);
    expect(recordingFolder("~/.ombrel/logs/{date}/{host}.cast", "/home/u")).toEqual({ ok: true, path: "/home/u/.ombrel/logs" });
  });
});
