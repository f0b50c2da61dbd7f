import { describe, expect, it } from "vitest";

import "../i18n";
import { runDockAction, type DockDeps } from "./transferActions";
import { canRetryPath, loadResults, retryPath, withRetries, type PathResult, type ResultRow } from "./transferResults";
import type { TransferRecord } from "./transferTasks";

const folderDownload: TransferRecord = { id: "agg", managed: true, kind: "dir", direction: "download", hostId: "web", hostName: "web box", taskId: "agg", localPath: "/home/me/site", remotePath: "/srv/site", error: "failed", done: true, detailCount: 2 };
const folderUpload: TransferRecord = { ...folderDownload, id: "up", direction: "upload", taskId: "up", localPath: "/home/me/site", remotePath: "/srv/site" };
const failed = (path: string, target: string | null, outcome = "failed"): PathResult => ({ path, target, outcome, message: outcome === "failed" ? "permission denied" : null });

function fakeDeps(replies: Record<string, unknown> = {}, hosts = ["web"]) {
  const calls: Array<[string, Record<string, unknown>]> = [];
  const dropped: string[] = [];
  const deps: DockDeps = {
    invoke: async <T,>(name: string, args: Record<string, unknown> = {}) => {
      calls.push([name, args]);
      const reply = replies[name];
      if (reply instanceof Error) throw reply;
      return (typeof reply === "function" ? reply(args) : (reply ?? null)) as T;
    },
    hostKnown: (id) => hosts.includes(id),
    options: () => ({ preserveModified: true }),
    dropFailedStart: (id) => void dropped.push(id),
  };
  return { deps, calls, dropped };
}

describe("transfer results", () => {
  it("asks only the parts the core keeps and pairs each path with the file transfer started for it", async () => {
    const retried: TransferRecord = { id: "again", managed: true, parentId: "agg", localPath: "/home/me/site/b.txt", remotePath: "/srv/site/b.txt" };
    const notMine: TransferRecord = { id: "other", managed: true, parentId: "elsewhere", localPath: "/home/me/site/a.txt", remotePath: "/srv/site/a.txt" };
    const refused: TransferRecord = { id: "failed-1", error: "no session", done: true };
    const { deps, calls } = fakeDeps({ transfer_results: () => [failed("/srv/site/a.txt", "/home/me/site/a.txt"), failed("/srv/site/b.txt", "/home/me/site/b.txt")] });
    const rows = await loadResults(deps.invoke, [folderDownload, refused], [folderDownload, refused, retried, notMine]);
    expect(calls).toEqual([["transfer_results", { transferId: "agg" }]]);
    expect(rows.map((r) => [r.path, r.retried?.id ?? null])).toEqual([
      ["/srv/site/a.txt", null],
      ["/srv/site/b.txt", "again"],
    ]);
    expect(rows.map(canRetryPath)).toEqual([true, false]);
    // A retry that arrives after loading is paired without asking the core again.
    const later = withRetries(rows, [{ ...notMine, id: "late", parentId: "agg" }]);
    expect(later.map((r) => r.retried?.id ?? null)).toEqual(["late", null]);
  });

  it.each([
    ["failed with a target", failed("/a", "/b"), true],
    ["cancelled", failed("/a", "/b", "cancelled"), true],
    ["skipped by a conflict decision", failed("/a", "/b", "skipped"), false],
    ["failed without a target (the whole transfer)", failed("/a", null), false],
  ])("a path %s can be retried: %s", (_, result, expected) => {
    expect(canRetryPath({ ...result, part: folderDownload, retried: null })).toBe(expected);
  });

  it("retries a failed download path as a file or folder by what the server holds, in the same task", async () => {
    for (const [kind, expected] of [["file", "file"], ["dir", "dir"]] as const) {
      const { deps, calls } = fakeDeps({ connection_session: "s2", sftp_stat: { kind }, transfer_start: "new" });
      const row: ResultRow = { ...failed("/srv/site/x", "/home/me/site/x"), part: folderDownload, retried: null };
      expect(await retryPath(deps, "agg", row)).toBe("new");
      expect(calls.find(([n]) => n === "sftp_stat")![1]).toEqual({ sessionId: "s2", path: "/srv/site/x" });
      expect(calls.at(-1)).toEqual([
        "transfer_start",
        {
          sessionId: "s2",
          direction: "download",
          kind: expected,
          localPath: "/home/me/site/x",
          remotePath: "/srv/site/x",
          presentation: { hostId: "web", hostName: "web box", taskId: "agg", parentId: "agg", options: { preserveModified: true } },
        },
      ]);
    }
  });

  it("retries a failed upload path from its local file and leaves the kind to the core", async () => {
    const { deps, calls } = fakeDeps({ connection_session: "s2", transfer_start: "new" });
    await retryPath(deps, "up", { ...failed("/home/me/site/b.txt", "/srv/site/b.txt"), part: folderUpload, retried: null });
    expect(calls.map(([n]) => n)).toEqual(["connection_session", "transfer_start"]);
    expect(calls[1][1]).toMatchObject({ direction: "upload", kind: null, localPath: "/home/me/site/b.txt", remotePath: "/srv/site/b.txt" });
  });

  it("refuses a retry without a host, paths or a saved host before any command", async () => {
    const row = (part: TransferRecord): ResultRow => ({ ...failed("/home/me/b", "/srv/b"), part, retried: null });
    const gone = fakeDeps({}, []);
    await expect(retryPath(gone.deps, "up", row(folderUpload))).rejects.toThrow("关联的远程主机已不存在。");
    expect(gone.calls).toEqual([]);
    const hostless = fakeDeps();
    await expect(retryPath(hostless.deps, "up", row({ ...folderUpload, hostId: null }))).rejects.toThrow("请回到文件传输页重新发起该任务。");
    expect(hostless.calls).toEqual([]);
  });
});

describe("a start the core refused", () => {
  const refused: TransferRecord = { id: "failed-1", direction: "download", kind: "dir", hostId: "web", hostName: "web", taskId: "T", localPath: "/home/me/logs", remotePath: "/var/logs", done: true, error: "ssh session not found" };

  it("is started again in its task and its entry replaced", async () => {
    const { deps, calls, dropped } = fakeDeps({ connection_session: "s3", transfer_start: "tr-new" });
    await runDockAction(deps, "retry", refused);
    expect(calls.at(-1)![1]).toMatchObject({ sessionId: "s3", direction: "download", kind: "dir", presentation: { taskId: "T", parentId: null } });
    expect(dropped).toEqual(["failed-1"]);
  });

  it("stays when the new start fails too", async () => {
    const { deps, dropped } = fakeDeps({ connection_session: new Error("offline") });
    await expect(runDockAction(deps, "retry", refused)).rejects.toThrow("offline");
    expect(dropped).toEqual([]);
  });
});
