import "../i18n";
import { beforeEach, describe, expect, it } from "vitest";

import { useToastStore } from "../stores/toastStore";
import { listFolder, loadRecording, prepareFolder, renameRecording } from "./recordingFiles";

describe("recording files", () => {
  let calls: Array<[string, unknown]>;
  let fail: Record<string, unknown>;
  const invoke = async <T>(name: string, args?: Record<string, unknown>): Promise<T> => {
    calls.push([name, args]);
    if (name in fail) throw fail[name];
    if (name === "fs_home") return "/home/u" as T;
    if (name === "fs_walk") return [{ name: "a.cast", path: "/home/u/.ombrel/logs/d/a.cast", kind: "file" }, { name: "x.json", path: "/x.json", kind: "file" }] as T;
    if (name === "cast_load") return '{"version":2,"width":20,"height":5}\n[0.1,"o","hi"]' as T;
    return null as T;
  };
  const toasts = () => useToastStore.getState().toasts.map((t) => `${t.kind}: ${t.title}`);
  const recording = { name: "a.cast", path: "/rec/a.cast", kind: "cast" as const };

  beforeEach(() => {
    calls = [];
    fail = {};
    useToastStore.setState({ toasts: [] });
  });

  it("makes the folder from the template and lists only recordings; a missing folder is an empty list", async () => {
    expect(await prepareFolder(invoke, "~/.ombrel/logs/{date}/{host}.cast")).toBe("/home/u/.ombrel/logs");
    expect(calls).toContainEqual(["fs_ensure_dir", { path: "/home/u/.ombrel/logs" }]);
    expect((await listFolder(invoke, "/home/u/.ombrel/logs")).recordings.map((r) => r.name)).toEqual(["a.cast"]);
    fail = { fs_walk: { code: "error.fallback", detail: "No such file or directory" } };
    expect(await listFolder(invoke, "/gone")).toEqual({ recordings: [], error: null });
    fail = { fs_walk: { code: "error.fallback", detail: "permission denied" }, fs_home: "none" };
    expect((await listFolder(invoke, "/locked")).error).toContain("permission denied");
    expect(await prepareFolder(invoke, "~/x/{id}")).toBeNull();
  });

  it("loads a cast as a cast and anything else as text", async () => {
    expect(await loadRecording(invoke, "/r/a.cast")).toMatchObject({ path: "/r/a.cast", cast: { header: { width: 20, height: 5 } } });
    expect(await loadRecording(invoke, "/r/a.txt")).toEqual({ path: "/r/a.txt", text: '{"version":2,"width":20,"height":5}\n[0.1,"o","hi"]' });
  });

  it("renames within the folder after the check, and reports refusals and failures", async () => {
    expect(await renameRecording(invoke, recording, "sub/b.cast")).toBeNull();
    expect(toasts()).toEqual(["error: 文件名不合法：不能包含 /、\\，且不能为空。"]);
    expect(await renameRecording(invoke, recording, " a.cast ")).toBeNull();
    expect(await renameRecording(invoke, recording, null)).toBeNull();
    expect(calls.some(([n]) => n === "fs_rename")).toBe(false);

    expect(await renameRecording(invoke, recording, " b.cast ")).toBe("/rec/b.cast");
    expect(calls).toContainEqual(["fs_rename", { oldPath: "/rec/a.cast", newPath: "/rec/b.cast" }]);
    expect(toasts().at(-1)).toBe("success: 已将「a.cast」重命名为「b.cast」");

    fail = { fs_rename: { code: "error.fallback", detail: "target exists" } };
    expect(await renameRecording(invoke, recording, "c.cast")).toBeNull();
    expect(toasts().at(-1)).toBe("error: 重命名失败：target exists");
  });
});
