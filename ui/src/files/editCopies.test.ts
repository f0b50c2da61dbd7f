import { describe, expect, it } from "vitest";

import type { ConflictAction } from "./conflicts";
import { EditCopies, isTextLike, MISSING_REMOTE, NO_SESSION, SKIPPED, fitsBuiltInEditor, type Draft } from "./editCopies";

// A server and a scratch folder in memory, behind the commands the edit copies use.
function fakeCore(options: { failUpload?: boolean; rejectUpload?: unknown } = {}) {
  const remote = new Map<string, { size: number; modified: number; kind?: string; from?: string }>();
  const local = new Map<string, string>();
  const calls: Array<[string, Record<string, unknown>]> = [];
  let tick = 100;
  const invoke = async (name: string, args: Record<string, unknown> = {}) => {
    calls.push([name, args]);
    switch (name) {
      case "sftp_stat": {
        const entry = remote.get(args.path as string);
        if (!entry) throw new Error("no such file");
        return { kind: entry.kind ?? "file", size: entry.size, modified: entry.modified };
      }
      case "editor_temp_dir":
        return "/scratch";
      case "sftp_download":
        local.set(args.localPath as string, "r0");
        return "t-down";
      case "editor_local_stat": {
        const revision = local.get(args.path as string);
        if (!revision) throw new Error("stat failed");
        return { revision, size: 7 };
      }
      case "fs_copy_file":
        local.set(args.dest as string, local.get(args.src as string)!);
        return null;
      case "sftp_upload":
        if (options.failUpload) return "t-fail";
        if (options.rejectUpload) throw options.rejectUpload;
        remote.set(args.remotePath as string, { size: 7, modified: tick++, from: local.get(args.localPath as string) });
        return "t-up";
      case "editor_local_remove":
        local.delete(args.path as string);
        return null;
      case "transfer_describe":
        return null;
      default:
        throw new Error(`unexpected ${name}`);
    }
  };
  return { remote, local, calls, invoke };
}

function setup(answer: ConflictAction = "overwrite", options: { failUpload?: boolean; rejectUpload?: unknown; session?: string | null } = {}) {
  const core = fakeCore(options);
  const drafts = new Map<string, Draft>();
  const asked: string[] = [];
  let ids = 0;
  const copies = new EditCopies({
    invoke: core.invoke as never,
    awaitTransfer: async (id) => {
      if (id === "t-fail") throw new Error("upload broke");
    },
    sessionFor: () => (options.session === undefined ? "s1" : options.session),
    decide: async (q) => (asked.push(q.name), answer),
    newId: () => `id${++ids}`,
    drafts: { list: () => [...drafts.values()], put: (d) => drafts.set(d.id, d), remove: (id) => drafts.delete(id) },
  });
  core.remote.set("/srv/notes.txt", { size: 5, modified: 10 });
  const host = { hostId: "h1", hostName: "box" };
  return { core, copies, drafts, asked, host, sent: (name: string) => core.calls.filter(([n]) => n === name).map(([, a]) => a) };
}

describe("text-like names and the built-in editor's limit", () => {
  it.each([
    [".bashrc", true],
    ["README.MD", true],
    ["main.tsx", true],
    ["photo.png", false],
    ["Makefile", false],
    ["archive.tar.gz", false],
  ])("%s → %s", (name, expected) => expect(isTextLike(name)).toBe(expected));

  it("takes 2 MiB and refuses one byte more", () => {
    expect(fitsBuiltInEditor("a.txt", 2 * 1024 * 1024)).toBe(true);
    expect(fitsBuiltInEditor("a.txt", 2 * 1024 * 1024 + 1)).toBe(false);
  });
});

describe("edit copies", () => {
  it("opens a copy named by a new id and records the server's size and time as its baseline", async () => {
    const { copies, drafts, host } = setup();
    const draft = await copies.open(host, "/srv/notes.txt", false);
    expect(draft).toMatchObject({ localPath: "/scratch/id1__notes.txt", baseline: { size: 5, modified: 10 }, savedRevision: "r0", hostName: "box" });
    expect(drafts.get("id1")).toEqual(draft);
  });

  it.each([
    ["a folder", "/srv", {}, MISSING_REMOTE],
    ["a missing file", "/srv/gone.txt", {}, MISSING_REMOTE],
    ["no file session", "/srv/notes.txt", { session: null }, NO_SESSION],
  ])("refuses to open %s", async (_what, path, options, message) => {
    const { copies, core, host, drafts } = setup("overwrite", options);
    core.remote.set("/srv", { size: 0, modified: 1, kind: "dir" });
    await expect(copies.open(host, path, false)).rejects.toThrow(message);
    expect(drafts.size).toBe(0);
  });

  it("sends nothing for an unchanged copy unless forced", async () => {
    const { copies, host, sent } = setup();
    await copies.open(host, "/srv/notes.txt", false);
    expect(await copies.save("id1")).toBe("unchanged");
    expect(sent("sftp_upload")).toHaveLength(0);
    expect(await copies.save("id1", true)).toBe("saved");
    expect(sent("sftp_upload")).toHaveLength(1);
  });

  it("uploads a duplicate of the edited copy, then moves the baseline and removes the duplicate", async () => {
    const { copies, core, drafts, host, asked, sent } = setup();
    await copies.open(host, "/srv/notes.txt", false);
    core.local.set("/scratch/id1__notes.txt", "r1");
    expect(await copies.save("id1")).toBe("saved");
    expect(asked).toEqual([]);
    const [upload] = sent("sftp_upload");
    expect(upload).toMatchObject({ sessionId: "s1", remotePath: "/srv/notes.txt", localPath: "/scratch/save-id2-notes.txt" });
    expect(core.remote.get("/srv/notes.txt")?.from).toBe("r1");
    expect(core.local.has("/scratch/save-id2-notes.txt")).toBe(false);
    expect(drafts.get("id1")).toMatchObject({ savedRevision: "r1", baseline: { size: 7, modified: 100 }, error: undefined });
    // Both transfers of the copy are one task of the dock, under the host's name.
    expect(sent("transfer_describe")).toEqual(
      ["t-down", "t-up"].map((transferId) => ({ transferId, presentation: { hostId: "h1", hostName: "box", taskId: "id1", parentId: null } })),
    );
  });

  it("asks when the server's copy changed since the edit began; rename uploads beside it under the first free name", async () => {
    const { copies, core, drafts, host, asked } = setup("rename");
    await copies.open(host, "/srv/notes.txt", false);
    core.remote.set("/srv/notes.txt", { size: 9, modified: 20 });
    core.remote.set("/srv/notes (1).txt", { size: 1, modified: 1 });
    core.local.set("/scratch/id1__notes.txt", "r1");
    expect(await copies.save("id1")).toBe("saved");
    expect(asked).toEqual(["notes.txt"]);
    expect(core.remote.get("/srv/notes (2).txt")?.from).toBe("r1");
    expect(core.remote.get("/srv/notes.txt")).toEqual({ size: 9, modified: 20 });
    expect(drafts.get("id1")?.remotePath).toBe("/srv/notes (2).txt");
  });

  it("names a core error in the draft by its sentence, not as an object", async () => {
    const { copies, core, drafts, host } = setup("overwrite", { rejectUpload: { code: "sftp.create_file_failed", detail: "permission denied" } });
    await copies.open(host, "/srv/notes.txt", false);
    core.local.set("/scratch/id1__notes.txt", "r1");
    await expect(copies.save("id1")).rejects.toEqual({ code: "sftp.create_file_failed", detail: "permission denied" });
    expect(drafts.get("id1")?.error).toBe("创建文件失败：permission denied · /scratch/save-id2-notes.txt");
  });

  it("marks the draft and uploads nothing when the conflict is skipped", async () => {
    const { copies, core, drafts, host, sent } = setup("skip");
    await copies.open(host, "/srv/notes.txt", false);
    core.remote.set("/srv/notes.txt", { size: 9, modified: 20 });
    core.local.set("/scratch/id1__notes.txt", "r1");
    expect(await copies.save("id1")).toBe("skipped");
    expect(sent("sftp_upload")).toHaveLength(0);
    expect(drafts.get("id1")?.error).toBe(SKIPPED);
  });

  it("keeps the duplicate and names it in the draft's error when the upload fails; ending the edit removes both copies", async () => {
    const { copies, core, drafts, host } = setup("overwrite", { failUpload: true });
    await copies.open(host, "/srv/notes.txt", false);
    core.local.set("/scratch/id1__notes.txt", "r1");
    await expect(copies.save("id1")).rejects.toThrow("upload broke");
    expect(drafts.get("id1")).toMatchObject({ error: "upload broke · /scratch/save-id2-notes.txt", uploadCopies: ["/scratch/save-id2-notes.txt"], savedRevision: "r0" });
    expect(core.local.has("/scratch/save-id2-notes.txt")).toBe(true);
    await copies.discard("id1");
    expect(drafts.size).toBe(0);
    expect([...core.local.keys()]).toEqual([]);
  });

  it("runs one save at a time per draft", async () => {
    const { copies, core, host, sent } = setup();
    await copies.open(host, "/srv/notes.txt", false);
    core.local.set("/scratch/id1__notes.txt", "r1");
    const outcomes = await Promise.all([copies.save("id1"), copies.save("id1")]);
    expect(outcomes).toEqual(["saved", "unchanged"]);
    expect(sent("sftp_upload")).toHaveLength(1);
  });
});
