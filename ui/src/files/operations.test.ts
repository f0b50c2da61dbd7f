import { describe, expect, it } from "vitest";

import { archiveKind, remoteCompressCommand, remoteExtractCommand } from "./archives";
import { ConflictDecider, ConflictHolder, freeName, type ConflictAnswer } from "./conflicts";
import { DEFAULT_RENAME_PATTERN, parseMode, renameByPattern } from "./operationInputs";

describe("rename pattern", () => {
  const files = [
    { path: "/r/notes.txt", name: "notes.txt", kind: "file" },
    { path: "/r/todo.md", name: "todo.md", kind: "file" },
  ];

  it("keeps each stem and extension and numbers in selection order", () => {
    const result = renameByPattern(files, DEFAULT_RENAME_PATTERN);
    expect(result.ok && [...result.names]).toEqual([
      ["/r/notes.txt", "notes-1.txt"],
      ["/r/todo.md", "todo-2.md"],
    ]);
  });

  it.each([
    ["fixed.txt", "duplicate"],
    ["{name}/{n}", "invalid"],
    ["..", "invalid"],
  ])("refuses %s as %s", (pattern, reason) => {
    expect(renameByPattern(files, pattern)).toEqual({ ok: false, reason });
  });

  it("sends only changed names and treats a folder's dot as part of its name", () => {
    const result = renameByPattern([{ path: "/r/v1.2", name: "v1.2", kind: "dir" }, ...files], "{name}{ext}");
    expect(result).toEqual({ ok: true, names: new Map() });
  });
});

it.each([
  ["644", 0o644],
  ["0755", 0o755],
  [" 7777 ", 0o7777],
  ["64", null],
  ["06444", null],
  ["678", null],
])("permissions %j read as %s", (text, mode) => expect(parseMode(text)).toBe(mode));

describe("archives", () => {
  it.each([
    ["a.ZIP", "zip"],
    ["a.tar.gz", "tar.gz"],
    ["a.tgz", "tar.gz"],
    ["a.tbz2", "tar.bz2"],
    ["a.tar.xz", "tar.xz"],
    ["a.tar", "tar"],
    ["a.gz", null],
  ])("%s is %s", (name, kind) => expect(archiveKind(name)).toBe(kind));

  it("quotes every name and ends the options before the entry", () => {
    const evil = "--checkpoint-action=exec=sh x";
    expect(remoteCompressCommand("tar.gz", "/srv/it's.tar.gz", "/srv", evil)).toBe(`tar -czf '/srv/it'\\''s.tar.gz' -C '/srv' -- '${evil}'`);
    expect(remoteCompressCommand("zip", "/srv/a.zip", "/srv", evil)).toBe(`cd '/srv' && zip -r '/srv/a.zip' -- '${evil}'`);
    expect(remoteExtractCommand("zip", "/s/a.zip", "/s")).toBe("unzip -o '/s/a.zip' -d '/s'");
    expect(remoteExtractCommand("tar.xz", "/s/a.txz", "/s")).toBe("tar -xJf '/s/a.txz' -C '/s'");
  });
});

describe("conflict decisions", () => {
  it("picks the first free numbered name and keeps the extension", async () => {
    const taken = new Set(["report (1).pdf"]);
    expect(await freeName("report.pdf", async (n) => taken.has(n))).toBe("report (2).pdf");
    expect(await freeName(".bashrc", async () => false)).toBe(".bashrc (1)");
    expect(await freeName("archive.tar.gz", async () => false)).toBe("archive.tar (1).gz");
  });

  it("asks one question at a time and keeps an answer for the rest of the action", async () => {
    const asked: string[] = [];
    const answers: Array<(a: ConflictAnswer) => void> = [];
    const decider = new ConflictDecider(
      () => "ask",
      (q) => {
        asked.push(q.name);
        return new Promise((resolve) => answers.push(resolve));
      },
    );
    const holder = new ConflictHolder();
    const q = (name: string) => ({ direction: "upload" as const, name, newSize: 1, existingSize: 2 });
    const first = decider.decide(holder, q("a"));
    const second = decider.decide(holder, q("b"));
    const other = decider.decide(new ConflictHolder(), q("c"));
    await Promise.resolve();
    expect(asked).toEqual(["a"]);
    answers[0]({ action: "rename", applyToAll: true });
    expect(await first).toBe("rename");
    expect(await second).toBe("rename");
    await new Promise((r) => setTimeout(r, 0));
    expect(asked).toEqual(["a", "c"]);
    answers[1]({ action: "skip", applyToAll: false });
    expect(await other).toBe("skip");
  });

  it("takes a policy other than ask without a question", async () => {
    const decider = new ConflictDecider(() => "overwrite", () => Promise.reject(new Error("asked")));
    expect(await decider.decide(new ConflictHolder(), { direction: "download", name: "x", newSize: 0, existingSize: 0 })).toBe("overwrite");
  });
});
