import { describe, expect, it, vi } from "vitest";

import { headless, written } from "../terminal/headlessTerm.testSupport";
import { bufferText } from "../terminal/testHook";
import { parseCast } from "./castFile";
import { CastPlayback, clockText, headerLine } from "./castPlayback";
import { checkedRecordingName, isMissingFolder, recordingsOf, shownRecordings, type SortOrder } from "./recordingList";

const lines = (...values: unknown[]) => values.map((v) => (typeof v === "string" ? v : JSON.stringify(v))).join("\n");

describe("asciicast v2 reading", () => {
  it("floors the size to at least 2, keeps text env values and a numeric timestamp", () => {
    const warn = vi.fn();
    const cast = parseCast(lines({ version: 2, width: 1.7, height: 30.9, env: { TERM: "xterm", N: 3 }, timestamp: 1700000000 }, [0.1, "o", "hi"]), "/r/a.cast", warn);
    expect(cast.header).toEqual({ version: 2, width: 2, height: 30, env: { TERM: "xterm" }, timestamp: 1700000000 });
    expect(warn).not.toHaveBeenCalled();
  });

  it("plays 80 by 24 without a header, keeps only output frames and counts everything else", () => {
    const warn = vi.fn();
    const text = lines(
      [0.5, "o", "a"],
      [0.6, "i", "typed"],
      [0.7, "m", "marker"],
      "not json",
      "",
      "   ",
      { version: 3, width: 10, height: 10 },
      [1, "o"],
      ["1", "o", "x"],
      42,
      [1.5, "o", "b"],
    );
    const cast = parseCast(text, "/r/b.cast", warn);
    expect(cast.header).toEqual({ version: 2, width: 80, height: 24, env: {} });
    expect(cast.frames).toEqual([
      { t: 0.5, event: "o", data: "a" },
      { t: 1.5, event: "o", data: "b" },
    ]);
    expect(warn).toHaveBeenCalledWith("cast: skipped 7 malformed lines in /r/b.cast");
  });

  it("takes the last valid header", () => {
    const cast = parseCast(lines({ version: 2, width: 100, height: 40 }, { version: 2, width: 120, height: 50 }), "/c", () => {});
    expect([cast.header.width, cast.header.height]).toEqual([120, 50]);
  });
});

describe("cast playback", () => {
  const cast = parseCast(
    lines(
      { version: 2, width: 40, height: 8, timestamp: 0 },
      [0.5, "o", "first line\r\n"],
      [1.0, "o", "\x1b[31mred\x1b[0m then\r\n"],
      [1.5, "o", "\x1b[2J\x1b[Hcleared\r\n"],
      [2.0, "o", "last\r\n"],
    ),
    "/c.cast",
  );
  const targetFor = (term: ReturnType<typeof headless>) => ({ write: (d: string) => term.write(d) });

  it("seeking to the middle shows the screen playing reaches there", async () => {
    const played = headless(40, 8);
    const seeked = headless(40, 8);
    const playing = new CastPlayback(cast, targetFor(played));
    playing.play();
    for (let i = 0; i < 6; i++) playing.advance(250); // 1.5 s
    const seeking = new CastPlayback(cast, targetFor(seeked));
    seeking.advance(1000); // not playing: nothing moves
    seeking.seek(1); // past the point first, so the seek must really start over
    seeking.seek(0.75);
    await written(played, "");
    await written(seeked, "");
    expect(seeking.position).toBe(playing.position);
    expect(bufferText(seeked)).toBe(bufferText(played));
    expect(bufferText(played)).toContain("cleared");
    expect(bufferText(played)).not.toContain("last");
  });

  it("stops at the end, starts again from 0 on play, and goes at the chosen speed", async () => {
    const term = headless(40, 8);
    const playback = new CastPlayback(cast, targetFor(term));
    playback.speed = 4;
    playback.play();
    playback.advance(400); // 1.6 s of the recording
    expect(playback.position).toBeCloseTo(1.6);
    playback.advance(1000);
    expect([playback.position, playback.playing]).toEqual([2, false]);
    await written(term, "");
    expect(bufferText(term)).toContain("last");
    playback.play();
    await written(term, "");
    expect(playback.position).toBe(0);
    expect(bufferText(term).replace(/\n/g, "")).toBe("📡 40×8 · recorded 1970-01-01T00:00:00.000Z");
  });

  it("writes the dim header line and minute clocks", () => {
    expect(headerLine({ version: 2, width: 80, height: 24, env: {} })).toBe("\x1b[2m📡 80×24\x1b[0m\r\n");
    expect([clockText(0), clockText(59.9), clockText(61), clockText(3600), clockText(-1), clockText(NaN)]).toEqual(["0:00", "0:59", "1:01", "60:00", "0:00", "0:00"]);
  });
});

describe("recordings list", () => {
  const entries = [
    { name: "b.cast", path: "/rec/2024-01-01/b.cast", kind: "file", size: 300, modified: 20 },
    { name: "A.log", path: "/rec/2024-01-02/A.log", kind: "file", size: 100, modified: 30 },
    { name: "c.TXT", path: "/rec/c.TXT", kind: "symlink", size: 200 },
    { name: "notes.json", path: "/rec/notes.json", kind: "file", size: 5, modified: 99 },
    { name: "odd.cast", path: "/rec/odd.cast", kind: "dir" },
  ];
  const all = recordingsOf(entries);

  it("lists casts and text recordings only, of files and links", () => {
    expect(all.map((r) => [r.name, r.kind])).toEqual([
      ["b.cast", "cast"],
      ["A.log", "log"],
      ["c.TXT", "log"],
    ]);
  });

  it.each([
    ["newest", ["A.log", "b.cast", "c.TXT"]],
    ["oldest", ["c.TXT", "b.cast", "A.log"]],
    ["name-asc", ["A.log", "b.cast", "c.TXT"]],
    ["name-desc", ["c.TXT", "b.cast", "A.log"]],
    ["size-desc", ["b.cast", "c.TXT", "A.log"]],
    ["size-asc", ["A.log", "c.TXT", "b.cast"]],
  ] as Array<[SortOrder, string[]]>)("sorted %s", (sort, names) => {
    expect(shownRecordings(all, { kind: "all", search: "", sort, folder: "/rec" }).map((r) => r.name)).toEqual(names);
  });

  it("filters by kind and by name or relative path", () => {
    const names = (kind: "all" | "cast" | "log", search: string) => shownRecordings(all, { kind, search, sort: "name-asc", folder: "/rec" }).map((r) => r.name);
    expect(names("log", "")).toEqual(["A.log", "c.TXT"]);
    expect(names("all", " 2024-01-02 ")).toEqual(["A.log"]);
    expect(names("cast", "a")).toEqual(["b.cast"]);
    expect(names("all", "rec")).toEqual([]);
  });

  it.each([
    ["  new.cast ", "new.cast"],
    ["", null],
    ["   ", null],
    [".", null],
    ["..", null],
    ["a/b.cast", null],
    ["a\\b.cast", null],
    ["a\0b", null],
    ["...cast", "...cast"],
  ])("name %j", (name, checked) => expect(checkedRecordingName(name)).toBe(checked));

  it.each([
    ["No such file or directory", true],
    ["error.notFound: x", true],
    ["NotFound", true],
    ["permission denied", false],
  ])("missing folder %j", (message, missing) => expect(isMissingFolder(message)).toBe(missing));
});
