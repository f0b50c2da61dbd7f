import { describe, expect, it } from "vitest";

import { errorSentence, isNotImplemented, parseAppError, toAppError } from "./appError";
import { ERROR_CODES } from "./codes";

describe("parseAppError", () => {
  it.each([
    ["ssh.connect_failed_or_timeout", { code: "ssh.connect_failed_or_timeout", detail: "" }],
    ["sftp.readdir_failed:", { code: "sftp.readdir_failed", detail: "" }],
    ["sftp.readdir_failed:   ", { code: "sftp.readdir_failed", detail: "" }],
    ["sftp.readdir_failed:  a: b  ", { code: "sftp.readdir_failed", detail: "a: b" }],
    ["sftp.readdir_failed:\u3000x\nline two\u00a0", { code: "sftp.readdir_failed", detail: "x\nline two" }],
    ["sftp.readdir_failedx", { code: "error.fallback", detail: "sftp.readdir_failedx" }],
    ["sftp.readdir_failed : x", { code: "error.fallback", detail: "sftp.readdir_failed : x" }],
    [" sftp.readdir_failed: x", { code: "error.fallback", detail: " sftp.readdir_failed: x" }],
    ["SFTP.readdir_failed: x", { code: "error.fallback", detail: "SFTP.readdir_failed: x" }],
    ["ssh.pool_exhausted: 4 of 4", { code: "ssh.pool_exhausted", detail: "4 of 4" }],
    ["sys.spawn_blocking_failed: joined", { code: "error.fallback", detail: "sys.spawn_blocking_failed: joined" }],
    ["", { code: "error.fallback", detail: "" }],
  ])("%j", (text, expected) => {
    expect(parseAppError(text)).toEqual(expected);
  });

  it("keeps the core's table of 53 codes in order", () => {
    expect(ERROR_CODES).toHaveLength(53);
    expect(ERROR_CODES[12][0]).toBe("sftp.readdir_failed");
    expect(ERROR_CODES[40][0]).toBe("ssh.connect_failed_or_timeout");
    expect(ERROR_CODES[52][0]).toBe("error.fallback");
    expect(new Set(ERROR_CODES.map((r) => r[0])).size).toBe(53);
  });
});

describe("errorSentence", () => {
  it.each<[unknown, string, string]>([
    [{ code: "sftp.readdir_failed", detail: "permission denied" }, "读取目录失败：permission denied", "Reading directory failed: permission denied"],
    [{ code: "sftp.readdir_failed" }, "读取目录失败：", "Reading directory failed: "],
    [{ code: "ssh.connect_failed_or_timeout", detail: "ignored" }, "连接失败或超时", "Connection failed or timed out"],
    ["ssh.invalid_jump_chain: cycle", "无效的跳板机链：cycle", "Invalid jump host chain: cycle"],
    ["pty not found: abc", "pty not found: abc", "pty not found: abc"],
    [{ code: "future.code", detail: "from a newer core" }, "from a newer core", "from a newer core"],
    [{ code: "future.code" }, "future.code", "future.code"],
    [new Error("boom"), "boom", "boom"],
    [{ code: "sftp.readdir_failed", detail: "{{detail}} $& $1" }, "读取目录失败：{{detail}} $& $1", "Reading directory failed: {{detail}} $& $1"],
  ])("%j", (error, zh, en) => {
    expect(errorSentence(error, "zh-CN")).toBe(zh);
    expect(errorSentence(error, "en-US")).toBe(en);
  });

  it("recognises commands that are not built yet in both reply forms", () => {
    expect(isNotImplemented({ code: "error.fallback", detail: "not implemented: pty_create" })).toBe(true);
    expect(isNotImplemented("not implemented: plugin:menu|new")).toBe(true);
    expect(isNotImplemented({ code: "sftp.readdir_failed", detail: "not implemented: x" })).toBe(false);
    expect(toAppError(42)).toEqual({ code: "error.fallback", detail: "42" });
  });
});
