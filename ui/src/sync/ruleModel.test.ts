import { describe, expect, it } from "vitest";

import { i18n } from "../i18n";
import { needsAuthorization, newRule, parseSnapshots, rowActions, ruleProblems, statusKey, watchLabelKey, type RuleSnapshot, type SyncRule } from "./ruleModel";
import { parseDeletionHalt, syncFailureText } from "./syncMessages";

const VALID: SyncRule = newRule({ id: "r1", host: { id: "h1", name: "box" }, localFolder: "/home/me/docs", remoteFolder: "/srv/docs" });

describe("a new rule", () => {
  it("is named after the host and remote folder only when both panes have one", () => {
    expect(VALID).toMatchObject({ name: "box: /srv/docs", hostId: "h1", hostName: "box", mode: "both", intervalSeconds: 5, enabled: true, propagateDeletes: false, conflictPolicy: "manual" });
    expect(VALID.excludes).toEqual([".git", "node_modules", "*.ombrel-part"]);
    expect(newRule({ id: "r2", host: { id: "h1", name: "box" }, localFolder: null, remoteFolder: "/srv" })).toMatchObject({ name: "", localPath: "", remotePath: "/srv" });
    expect(newRule({ id: "r3", host: null, localFolder: "/a", remoteFolder: null })).toMatchObject({ name: "", hostId: "" });
  });
});

describe("rule checks", () => {
  // Each case differs from a valid rule in one field; the core refuses the same rules.
  it.each([
    [{ name: "  \t" }, { name: "required" }],
    [{ hostId: "" }, { hostId: "required" }],
    [{ localPath: "" }, { localPath: "required" }],
    [{ localPath: "docs" }, { localPath: "localPath" }],
    [{ localPath: "/" }, { localPath: "localPath" }],
    [{ localPath: "//./" }, { localPath: "localPath" }],
    [{ localPath: "/home/../etc" }, { localPath: "localPath" }],
    [{ localPath: "/home//me/./docs/" }, {}],
    [{ remotePath: "///" }, { remotePath: "remotePath" }],
    [{ remotePath: "/srv/./docs" }, { remotePath: "remotePath" }],
    [{ remotePath: "/srv/.." }, { remotePath: "remotePath" }],
    [{ remotePath: "srv" }, { remotePath: "remotePath" }],
    [{ remotePath: "/srv//docs/" }, {}],
    [{ intervalSeconds: 1 }, { intervalSeconds: "interval" }],
    [{ intervalSeconds: 2 }, {}],
    [{ intervalSeconds: 3600 }, {}],
    [{ intervalSeconds: 3601 }, { intervalSeconds: "interval" }],
    [{ intervalSeconds: 2.5 }, { intervalSeconds: "interval" }],
    [{ intervalSeconds: Number.NaN }, { intervalSeconds: "interval" }],
    [{ excludes: Array.from({ length: 201 }, (_, i) => `f${i}`) }, { excludes: "excludes" }],
    [{ excludes: ["é".repeat(257)] }, { excludes: "excludes" }], // 514 bytes in 257 characters
    [{ excludes: ["x".repeat(512)] }, {}],
  ] as Array<[Partial<SyncRule>, object]>)("%j gives %j", (patch, problems) => {
    expect(ruleProblems({ ...VALID, ...patch })).toEqual(problems);
  });

  it.each([
    [{}, false],
    [{ propagateDeletes: true }, true],
    [{ conflictPolicy: "local" }, true],
    [{ conflictPolicy: "remote" }, true],
  ] as Array<[Partial<SyncRule>, boolean]>)("%j needs authorisation: %s", (patch, needed) => {
    expect(needsAuthorization({ ...VALID, ...patch })).toBe(needed);
  });
});

const snapshot = (status: string, enabled: boolean, remoteWatch: RuleSnapshot["remoteWatch"] = null): RuleSnapshot => ({ rule: { ...VALID, enabled }, status, lastRun: null, results: [], error: null, remoteWatch });

describe("a rule's row", () => {
  it.each([
    ["waiting", true, { scan: true, edit: false, remove: false }],
    ["watching", true, { scan: true, edit: false, remove: false }],
    ["error", true, { scan: true, edit: false, remove: false }],
    ["scanning", true, { scan: false, edit: false, remove: false }],
    ["syncing", true, { scan: false, edit: false, remove: false }],
    ["resuming", true, { scan: false, edit: false, remove: false }],
    ["pausing", false, { scan: false, edit: false, remove: false }],
    ["paused", false, { scan: false, edit: true, remove: true }],
  ] as const)("%s (enabled %s) offers %j", (status, enabled, actions) => {
    expect(rowActions(snapshot(status, enabled))).toEqual(actions);
  });

  it("names the remote watch of enabled rules only", () => {
    expect(watchLabelKey(snapshot("watching", true, "active"))).toBe("sync.rules.watchActive");
    expect(watchLabelKey(snapshot("waiting", true, "polling"))).toBe("sync.rules.watchPolling");
    expect(watchLabelKey(snapshot("waiting", true, null))).toBeNull();
    expect(watchLabelKey(snapshot("paused", false, "active"))).toBeNull();
  });

  it("has a status text in both languages for every status a rule reports", () => {
    for (const status of ["waiting", "watching", "scanning", "syncing", "conflict", "error", "paused", "pausing", "resuming"]) {
      const key = statusKey(status);
      expect(key).not.toBeNull();
      for (const lng of ["zh-CN", "en-US"]) expect(i18n.exists(key!, { lng })).toBe(true);
    }
    expect(statusKey("later-word")).toBeNull();
  });

  it("reads the rows of sync_rules_list", () => {
    const rule = { ...VALID, mode: "upload", conflictPolicy: "remote" };
    const [row, ...rest] = parseSnapshots([
      { rule, status: "conflict", lastRun: 1700000000, results: [{ path: "a", target: null, outcome: "failed", message: "both sides changed" }], error: null, remoteWatch: "polling" },
      { rule: { name: "no id" }, status: "waiting" },
    ]);
    expect(rest).toEqual([]);
    expect(row).toEqual({ rule, status: "conflict", lastRun: 1700000000, results: [{ path: "a", target: null, outcome: "failed", message: "both sides changed" }], error: null, remoteWatch: "polling" });
  });
});

describe("sync failure texts", () => {
  const t = (key: string, values?: Record<string, unknown>) => i18n.t(key, { ...values, lng: "en-US" }) as string;
  it.each([
    ["sync root changed: /srv/docs", "A path changed during the sync; compare again: /srv/docs"],
    ["path changed during sync; compare again: a/b.txt", "A path changed during the sync; compare again: a/b.txt"],
    ["sftp.sync_path_missing: /srv/gone", "File or directory not found: /srv/gone"],
    [{ code: "sftp.sync_path_missing", detail: "/x" }, "File or directory not found: /x"],
    ["operation already running", "An operation is already running"],
  ])("%j reads %j", (failure, text) => {
    expect(syncFailureText(failure, t, "en-US")).toBe(text);
  });

  // The rule's error and every result message come from the core in its words.
  const zh = (key: string, values?: Record<string, unknown>) => i18n.t(key, { ...values, lng: "zh-CN" }) as string;
  it.each([
    ["error.fallback: sync halted: would delete 4 of 4 files on the remote side; nothing was deleted", "同步已暂停：本次将删除远程 4 / 4 个已同步的文件，尚未删除任何文件。"],
    ["sync halted: would delete 3 of 5 files on the local side; nothing was deleted", "同步已暂停：本次将删除本地 3 / 5 个已同步的文件，尚未删除任何文件。"],
    ["error.fallback: sync halted: local root is empty; would delete 2 of 2 files on the remote side; nothing was deleted", "同步已暂停：本地目录为空，本次将删除远程 2 / 2 个已同步的文件，尚未删除任何文件。"],
    ["conflict: both sides changed, target-only edit, type mismatch or deletion not authorized; neither copy overwritten", "冲突：两端都有修改、仅目标端有修改、类型不一致或未授权删除；两端副本均未覆盖"],
    ["symbolic link or unsupported file type; not followed", "符号链接或不支持的文件类型，未跟随"],
    ["unsupported type or symbolic link; never followed", "符号链接或不支持的文件类型，未跟随"],
    ["excluded by rule", "已被排除规则排除"],
    ["name contains a backslash; never synced", "文件名含反斜杠，不会同步"],
    ["name is not valid UTF-8; never synced", "文件名不是有效的 UTF-8，不会同步"],
    ["not selected", "未勾选"],
    ["mirror deletion blocked by an earlier sync failure", "此前有同步失败，已阻止镜像删除"],
    ["error.fallback: sync transfer is incomplete; mirror deletions blocked, compare again after recovery", "同步传输未完成，已阻止镜像删除；恢复后请重新比较"],
    ["sftp.sync_cancelled", "操作已取消"],
    ["error.fallback: enable the rule before scanning", "请先启用规则再扫描"],
    [{ code: "error.fallback", detail: "enabled sync rules cannot use overlapping roots" }, "已启用的同步规则的目录不能相互重叠"],
    ["error.fallback: pause the rule and wait for the current operation before editing", "请先暂停规则并等待当前操作结束再编辑"],
    ["error.fallback: invalid sync rule; use absolute non-root directories and a 2\u20133600 second interval", "无效的同步规则：请使用非根目录的绝对路径，间隔为 2–3600 秒"],
    ["error.fallback: comparison expired; compare again", "比较结果已过期，请重新比较"],
    ["error.fallback: path changed during sync; compare again: /srv/a.txt", "路径在同步期间发生变化，请重新比较：/srv/a.txt"],
    // Not a whole halt sentence: shown as the core said it.
    ["sync halted: would delete 4 of 4 files", "sync halted: would delete 4 of 4 files"],
  ])("%j reads %j in Chinese", (failure, text) => {
    expect(syncFailureText(failure, zh, "zh-CN")).toBe(text);
  });

  it("reads the counts of a halt so that the user can let them go", () => {
    expect(parseDeletionHalt("error.fallback: sync halted: remote root is empty; would delete 0 of 7 files on the local side; nothing was deleted")).toEqual({ files: 0, known: 7, side: "local", emptyRoot: true });
    expect(parseDeletionHalt("sftp.sync_cancelled")).toBeNull();
  });
});
