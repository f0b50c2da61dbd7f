import { describe, expect, it, vi } from "vitest";

import { compareVersions, entriesBetween, notesFor, type ReleaseEntry } from "../lib/releaseNotes";
import { remainingTime, visibleToasts, type Toast } from "../stores/toastStore";
import { buildCatalog } from "./catalogBuild";
import { loadEmojiCatalog, searchEmoji, suggested } from "./catalog";

const catalog = buildCatalog(
  [
    { emoji: "🐱", hexcode: "1F431", label: "cat face", group: 3, subgroup: 2, order: 2 },
    { emoji: "😀", hexcode: "1F600", label: "grinning face", group: 0, subgroup: 0, order: 1 },
    { emoji: "🏻", hexcode: "1F3FB", label: "light skin tone", group: 2, subgroup: 1, order: 3 },
    { emoji: "🇦", hexcode: "1F1E6", label: "regional indicator A" },
    {
      emoji: "👋", hexcode: "1F44B", label: "waving hand", group: 1, subgroup: 3, order: 4,
      skins: [{ emoji: "👋🏻", hexcode: "1F44B-1F3FB", label: "waving hand: light skin tone", order: 5 }],
    },
    { emoji: "❤️", hexcode: "2764-FE0F", label: "red heart", group: 0, subgroup: 4, order: 6 },
  ],
  {
    groups: { 0: "smileys-emotion", 1: "people-body", 2: "component", 3: "animals-nature" },
    subgroups: { 0: "face-smiling", 1: "skin-tone", 2: "animal-mammal", 3: "hand-fingers-open", 4: "heart" },
  },
);

describe("emoji catalog", () => {
  it("flattens skin tones, drops components and ungrouped records, keeps the test-data order", () => {
    expect(catalog.map((r) => r.hexcode)).toEqual(["1F600", "1F431", "1F44B", "1F44B-1F3FB", "2764-FE0F"]);
    expect(catalog[3]).toEqual({
      emoji: "👋🏻", hexcode: "1F44B-1F3FB", group: "people-body", annotation: "waving hand: light skin tone", tags: "hand fingers open",
    });
  });

  it.each([
    ["猫", ["1F431"]],
    ["cat", ["1F431"]],
    ["  CAT ", ["1F431"]],
    ["爱", ["2764-FE0F"]],
    ["❤️", ["2764-FE0F"]],
    ["1f44b", ["1F44B", "1F44B-1F3FB"]],
    ["", ["1F600", "1F431", "1F44B", "1F44B-1F3FB", "2764-FE0F"]],
  ])("query %j", (query, hexcodes) => {
    expect(searchEmoji(catalog, query).map((r) => r.hexcode)).toEqual(hexcodes);
  });

  it("matches suggestions ignoring variation selectors", () => {
    expect(suggested([{ ...catalog[4], emoji: "❤" }]).map((r) => r.hexcode)).toEqual(["2764-FE0F"]);
  });

  it("forgets a failed fetch so the next use tries again", async () => {
    const fetcher = vi
      .fn()
      .mockResolvedValueOnce({ ok: false, status: 404 })
      .mockResolvedValueOnce({ ok: true, json: async () => [...catalog, { emoji: "x", group: "bogus" }] });
    await expect(loadEmojiCatalog(fetcher as never)).rejects.toThrow("Emoji catalog: 404");
    expect(await loadEmojiCatalog(fetcher as never)).toHaveLength(catalog.length);
    expect(fetcher).toHaveBeenCalledTimes(2);
  });
});

describe("release notes", () => {
  it.each([
    ["1.2.3", "1.2.3", 0],
    ["1.2", "1.2.0", 0],
    ["1.2.3-beta.1", "1.2.3", -1],
    ["1.2.3-beta.2", "1.2.3-beta.10", -1],
    ["1.10.0", "1.9.9", 1],
    ["1.x.0", "1.0.0", 0],
  ])("%s vs %s", (a, b, sign) => {
    expect(compareVersions(a, b)).toBe(sign);
    expect(compareVersions(b, a)).toBe(-sign || 0);
  });

  it("picks notes and the entries an update covers", () => {
    const e = (version: string, notes: Record<string, string> = { "en-US": "en", fr: "fr" }): ReleaseEntry => ({ version, date: "", severity: "minor", notes });
    expect(notesFor(e("1"), "zh-CN")).toBe("en");
    expect(notesFor(e("1", { fr: "fr" }), "zh-CN")).toBe("fr");
    const list = [e("1.0.0"), e("1.1.0-rc.1"), e("1.1.0"), e("1.2.0")];
    expect(entriesBetween(list, "1.0.0", "1.1.0").map((x) => x.version)).toEqual(["1.1.0-rc.1", "1.1.0"]);
    expect(entriesBetween(list, null, "1.1.0").map((x) => x.version)).toEqual(["1.1.0"]);
  });
});

describe("notices", () => {
  const t = (key: string, v?: Record<string, number>) => `${key.split(".").pop()}:${JSON.stringify(v ?? {})}`;
  it.each([
    [1000, 10, 5, 'under10:{}'],
    [10000, 10, 5, 'seconds:{"s":10}'],
    [60000, 10, 5, 'minutes:{"m":1}'],
    [61000, 10, 5, 'minutesSeconds:{"m":1,"s":1}'],
    [3600000, 10, 5, 'hours:{"h":1}'],
    [3660000, 10, 5, 'hoursMinutes:{"h":1,"m":1}'],
    [1000, 10, 10, null],
    [1000, 10, 0, null],
  ])("%i ms for %i of %i done", (elapsed, total, done, text) => {
    expect(remainingTime(elapsed, total, done, t)).toBe(text);
  });

  it("shows the six newest", () => {
    const toasts = Array.from({ length: 8 }, (_, i) => ({ id: i }) as Toast);
    expect(visibleToasts(toasts).map((x) => x.id)).toEqual([2, 3, 4, 5, 6, 7]);
  });
});
