import { describe, expect, it, vi } from "vitest";

import { FetchedFonts, FONT_ASSETS } from "./fetchedFonts";
import { terminalFontStack } from "./fontStacks";
import { cjkSources } from "./terminalFaces";

describe("terminal font stack", () => {
  it.each([
    ["Menlo, monospace", "", 'Menlo, "Ombrel Text Symbols", "Ombrel Emoji", monospace'],
    ['"Fira Code", "Ombrel Emoji"', "", '"Fira Code", "Ombrel Text Symbols", "Ombrel Emoji"'],
    ["", "", '"Ombrel Text Symbols", "Ombrel Emoji", monospace'],
    ["Menlo, monospace", "Sarasa Term SC", '"Ombrel CJK Sarasa Term SC", Menlo, "Ombrel Text Symbols", "Ombrel Emoji", monospace'],
    ["Menlo, monospace", "sans-serif", 'Menlo, "Ombrel Text Symbols", "Ombrel Emoji", sans-serif, monospace'],
    ['"Ombrel CJK Noto", Menlo', "Noto", '"Ombrel CJK Noto", Menlo, "Ombrel Text Symbols", "Ombrel Emoji"'],
  ])("%j with CJK %j", (family, cjk, stack) => {
    expect(terminalFontStack(family, cjk)).toBe(stack);
  });
});

describe("fetched fonts", () => {
  it("retries three times after a failing pass, then waits until online", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const timers: Array<() => void> = [];
    const delays: number[] = [];
    const downloads: string[] = [];
    const fonts = new FetchedFonts({
      invoke: (async (name: string, args?: { file: string }) => {
        if (name === "font_cache_status") return [{ file: "SarasaTermSC-Regular.woff2", path: "/c/s.woff2" }, { file: "other.ttf", path: "/x" }];
        downloads.push(args!.file);
        throw "offline";
      }) as never,
      convertFileSrc: (p) => `asset://localhost/${encodeURIComponent(p)}`,
      register: async () => {},
      setTimeout: (fn, ms) => {
        delays.push(ms);
        timers.push(fn);
      },
      clearTimeout: () => {},
    });
    await fonts.start();
    await fonts.downloadPass();
    expect([...fonts.urls.keys()]).toEqual(["SarasaTermSC-Regular.woff2"]);
    for (let i = 0; i < 3; i++) {
      timers.shift()!();
      await fonts.downloadPass();
    }
    expect(delays).toEqual([10000, 30000, 120000]);
    expect(timers).toHaveLength(0);
    expect(downloads.filter((f) => f === FONT_ASSETS[0])).toHaveLength(4);
    fonts.online();
    await fonts.downloadPass();
    expect(downloads.filter((f) => f === FONT_ASSETS[0])).toHaveLength(5);
    expect(delays).toEqual([10000, 30000, 120000, 10000]);
  });

  it("announces a file once its faces are added, and forgets it when a face fails to load later", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const failures = new Map<string, (error: unknown) => void>();
    const announced: string[] = [];
    const downloads: string[] = [];
    const fonts = new FetchedFonts({
      invoke: (async (name: string, args?: { file: string }) => {
        if (name === "font_cache_status") return FONT_ASSETS.map((file) => ({ file, path: `/c/${file}` }));
        downloads.push(args!.file);
        return `/c/${args!.file}`;
      }) as never,
      convertFileSrc: (p) => `asset://${p}`,
      register: (file, _url, failed) => void failures.set(file, failed),
      setTimeout: () => {},
      clearTimeout: () => {},
    });
    fonts.onFont((file) => announced.push(file));
    await fonts.start();
    expect(announced).toEqual([...FONT_ASSETS]);
    failures.get("SarasaTermSC-Bold.woff2")!(new Error("bad font"));
    expect(errors).toHaveBeenCalledWith("font registration:", new Error("bad font"));
    expect([...fonts.urls.keys()]).toEqual(["NotoSansSCVariable.woff2", "SarasaTermSC-Regular.woff2"]);
    fonts.online();
    await fonts.downloadPass();
    expect(downloads).toEqual(["SarasaTermSC-Bold.woff2"]);
  });
});

describe("CJK alias sources", () => {
  const urls: Record<string, string> = { "SarasaTermSC-Bold.woff2": "asset://b", "NotoSansSCVariable.woff2": "asset://n" };
  const families = async () => [{ name: "WenQuanYi Zen Hei Mono", cssName: "WenQuanYi Zen Hei Mono Medium" }];
  it.each([
    ["Sarasa Term SC", [{ src: 'url("asset://b")', weight: "700" }]],
    ["Ombrel UI CJK", [{ src: 'url("asset://n")', weight: "100 900" }]],
    ["wenquanyi zen hei mono", [{ src: 'local("WenQuanYi Zen Hei Mono Medium")', weight: "normal" }]],
    ["Unknown Face", [{ src: 'local("Unknown Face")', weight: "normal" }]],
  ])("%s", async (face, sources) => {
    expect(await cjkSources(face, (f) => urls[f], families)).toEqual(sources);
  });
});
