import { describe, expect, it } from "vitest";

import { EnvironmentCapture } from "./environmentCapture";
import {
  checkHistoryText,
  fitSnapshot,
  HISTORY_LIMIT,
  isVt1,
  pieces,
  recordsToPrune,
  restorableText,
  usableRecord,
  type HistoryRecord,
} from "./historyFormat";

const DAY = 24 * 3600 * 1000;

describe("history text", () => {
  it.each([
    ["plain\r\nlines\twith tab", true],
    ["\x1b[1;31mred\x1b[0m \x1b[38:2:1:2:3m\x1b[10A\x1b[2;3H\x1b[5X", true],
    ["\x1b[?25h", false],
    ["\x1b]0;title\x07", false],
    ["\x1b[2J", false],
    ["bell\x07", false],
    ["c1 \x9b", false],
    ["del\x7f", false],
  ])("%j passes the vt1 test: %s", (text, ok) => {
    expect(isVt1(text)).toBe(ok);
  });

  it("halves the line count until the text fits and passes", () => {
    const asked: number[] = [];
    const text = fitSnapshot((lines) => {
      asked.push(lines);
      return lines > 250 ? "x".repeat(HISTORY_LIMIT) : lines > 125 ? "\x1b[?1h" : "ok";
    });
    expect(text).toBe("ok");
    expect(asked).toEqual([1000, 500, 250, 125]);
  });

  it("stores exactly 128 KiB and refuses one character more", () => {
    expect(() => checkHistoryText("x".repeat(HISTORY_LIMIT))).not.toThrow();
    expect(() => checkHistoryText("x".repeat(HISTORY_LIMIT + 1))).toThrow("History snapshot exceeds the limit");
  });

  it("reads back only usable records", () => {
    const now = 100 * DAY;
    const base: HistoryRecord = { id: "p", backendId: "b", text: "t", format: "vt1", cols: 80, rows: 24, updatedAt: now };
    expect(usableRecord(base, now)).toBe(true);
    expect(usableRecord({ ...base, text: "x".repeat(HISTORY_LIMIT + 1) }, now)).toBe(false);
    expect(usableRecord({ ...base, backendId: 5 }, now)).toBe(false);
    expect(usableRecord({ ...base, updatedAt: now - 31 * DAY }, now)).toBe(false);
    expect(usableRecord({ ...base, cols: 1 }, now)).toBe(false);
    expect(usableRecord({ ...base, rows: 4097 }, now)).toBe(false);
    expect(usableRecord({ ...base, cols: 2048, rows: 1024 }, now)).toBe(false);
    expect(usableRecord({ ...base, format: undefined, cols: 0 }, now)).toBe(true);
    expect(restorableText({ ...base, format: undefined, text: "a\x1b[31m\nb\r\n" })).toBe("a[31m\r\nb\r\n");
  });

  it("cuts pieces without splitting a surrogate pair", () => {
    const text = "ab😀cd";
    const out = pieces(text, 3);
    expect(out.join("")).toBe(text);
    expect(out).toEqual(["ab", "😀c", "d"]);
  });

  it("prunes the oldest beyond 64 and everything older than 30 days", () => {
    const now = 100 * DAY;
    const records = Array.from({ length: 66 }, (_, i) => ({ id: `r${i}`, updatedAt: now - i * 1000 }));
    records.push({ id: "old", updatedAt: now - 40 * DAY });
    expect(recordsToPrune(records, now)).toEqual(["old", "r65", "r64"]);
  });
});

describe("environment capture", () => {
  const settings = () => ({ workspaceEnvironmentMode: "blacklist" as const, workspaceEnvironmentNames: "" });
  const TOKEN = "0123456789abcdef0123456789abcdef";
  function capturing(token: string | null = TOKEN) {
    const got: Array<Record<string, string>> = [];
    return { got, capture: new EnvironmentCapture(settings, (env) => got.push(env), () => token) };
  }
  const shell = (body: string, token = TOKEN) => `OmbrelEnv;${token};${body}`;

  it("collects one capture between begin and end, filtered", () => {
    const { got, capture } = capturing();
    expect(capture.record("OtherThing;x")).toBe(false);
    capture.record(shell("GOOD;x"));
    capture.record(shell("begin"));
    capture.record(shell("GOOD;a%20b%3Bc"));
    capture.record(shell("API_TOKEN;secret"));
    capture.record(shell("end"));
    expect(got).toEqual([{ GOOD: "a b;c" }]);
  });

  it("abandons a capture with an undecodable value", () => {
    const { got, capture } = capturing();
    capture.record(shell("begin"));
    capture.record(shell("A;%E0%A4%A"));
    capture.record(shell("end"));
    expect(got).toEqual([]);
  });

  // Each sequence would set PATH if it were taken; all are swallowed so that none prints.
  it.each([
    ["records without a token (cat of a file, an older shell)", ["OmbrelEnv;begin", "OmbrelEnv;PATH;/evil", "OmbrelEnv;end"], TOKEN, true],
    ["another shell's token", [shell("begin", "f".repeat(32)), shell("PATH;/evil", "f".repeat(32)), shell("end", "f".repeat(32))], TOKEN, true],
    ["a token that only begins like ours", [shell("begin", TOKEN + "0"), shell("PATH;/evil", TOKEN + "0"), shell("end", TOKEN + "0")], TOKEN, true],
    ["a pane whose shell has no token", ["OmbrelEnv;;begin", "OmbrelEnv;;PATH;/evil", "OmbrelEnv;;end"], null, true],
    ["replayed output with the right token", [shell("begin"), shell("PATH;/evil"), shell("end")], TOKEN, false],
  ])("ignores %s", (_, records, token, live) => {
    const { got, capture } = capturing(token);
    for (const record of records) expect(capture.record(record, live)).toBe(true);
    expect(got).toEqual([]);
  });

  it("a replayed begin does not open a capture that live records then complete", () => {
    const { got, capture } = capturing();
    capture.record(shell("begin"), false);
    capture.record(shell("PATH;/evil"));
    capture.record(shell("end"));
    expect(got).toEqual([]);
  });
});
