import { describe, expect, it } from "vitest";

import { findPathCandidates, findWebLinks } from "./links";
import { parseOmbrelCwd, parseOsc7, resolvePath } from "./workingFolder";

describe("web links", () => {
  it.each([
    ["see https://example.org/a.", ["https://example.org/a"]],
    ["(http://example.org/x?q=1)", ["http://example.org/x?q=1"]],
    ["https://example.org/path),;!?]}", ["https://example.org/path"]],
    ['url="https://a.example/b"', ["https://a.example/b"]],
    ["<https://a.example>`https://b.example`", ["https://a.example", "https://b.example"]],
    ["│https://a.example│https://b.example┃x", ["https://a.example", "https://b.example"]],
    ["a|https://x.example/p|b", ["https://x.example/p"]],
    ["https:// nothing, http:///path", []],
    ["ftp://example.org", []],
    ["https://example.org/wiki/Foo_(bar)", ["https://example.org/wiki/Foo_(bar"]],
  ])("%j gives %j", (line, links) => {
    expect(findWebLinks(line).map((l) => l.text)).toEqual(links);
  });

  it("reports where each link sits in the line", () => {
    expect(findWebLinks("go https://a.example. now")).toEqual([{ start: 3, end: 20, text: "https://a.example" }]);
  });
});

describe("file paths", () => {
  it("finds the path forms, trimmed", () => {
    const line = "error in /etc/hosts: see ~/notes.txt, ./a/b.c and ../up; C:\\Users\\x and \\\\srv\\share plain.txt";
    expect(findPathCandidates(line).map((l) => l.text)).toEqual(["/etc/hosts:", "~/notes.txt", "./a/b.c", "../up", "C:\\Users\\x", "\\\\srv\\share"]);
  });

  it.each([
    ["../lib/./x.ts", "/home/me/src", "/home/me/lib/x.ts"],
    ["../../../../x", "/a", "/x"],
    ["~/y", "/a", "~/y"],
    ["/abs/../b", null, "/b"],
    ["rel", null, null],
    ["..\\y", "C:\\work\\src", "C:/work/y"],
    ["../../..", "C:/work", "C:/"],
    ["../../x", "//srv/share/a", "//srv/share/x"],
  ])("%s against %s is %s", (text, cwd, resolved) => {
    expect(resolvePath(text, cwd)).toBe(resolved);
  });
});

describe("working-folder reports", () => {
  it.each([
    ["file://box/home/me/a%20b", false, "/home/me/a b"],
    ["/plain/p%C3%A4th", false, "/plain/päth"],
    ["file://localhost/C:/Users/x", true, "C:/Users/x"],
    ["file://server/share/dir", true, "//server/share/dir"],
    ["file://localhost/tmp", true, "/tmp"],
    ["relative/dir", false, null],
    ["file://host/bad%ZZ", false, null],
    ["/a%0Ab", false, null],
  ])("OSC 7 %s (windows %s) is %s", (data, windows, path) => {
    expect(parseOsc7(data, windows)).toBe(path);
  });

  it.each([
    ["C:\\Users\\x", "C:/Users/x"],
    ["\\\\srv\\share", "//srv/share"],
    ["/unix/path", null],
    ["C:relative", null],
    ["C:/a\x07b", null],
  ])("OmbrelCwd %j is %j", (data, path) => {
    expect(parseOmbrelCwd(data)).toBe(path);
  });
});
