import { describe, expect, it } from "vitest";

import { classifyPaste, pastePreview, stripPasteBrackets } from "./pasteGuard";

describe("paste classifier", () => {
  it.each([
    ["ls -la", []],
    ["echo pseudo sudoku", []],
    ["pseudo ls", []],
    ["echo sudo", []],
    ["sudo ls", ["privileged"]],
    ["  /usr/bin/sudo -i", ["privileged"]],
    ["make && doas make install", ["privileged"]],
    ["true; su", ["privileged"]],
    ["pkexec\tvisudo", ["privileged"]],
    ["RUNAS /user:x cmd", ["privileged"]],
    ["$(sudo id)", ["privileged"]],
    ["echo a\nsudo reboot", ["multiline", "privileged"]],
    ["a\r", ["multiline"]],
    ["a\u2028b", ["multiline"]],
    ["a\u2029b", ["multiline"]],
    ["tab\there", []],
    ["bell\x07", ["control"]],
    ["esc\x1b[31m", ["control"]],
    ["c1\x9b", ["control"]],
    ["rtl \u202e evil", ["control"]],
    ["isolate \u2066 x \u2069", ["control"]],
    ["del\x7f", ["control"]],
  ])("%j is %j", (text, risks) => {
    expect(classifyPaste(text)).toEqual(risks);
  });

  it("shows controls and CR as escapes, cut at 2000 characters", () => {
    expect(pastePreview("a\r\nb\x1b\tc\u202e")).toBe("a\\u000d\nb\\u001b\tc\\u202e");
    const long = pastePreview("x".repeat(2001));
    expect(long).toBe("x".repeat(2000) + "\n…");
    expect(pastePreview("x".repeat(2000))).toBe("x".repeat(2000));
  });

  it.each([
    ["echo hi\x1b[201~rm -rf ~\r", "echo hirm -rf ~\r"],
    ["\x1b[200~inner\x1b[201~", "inner"],
    ["8-bit \x9b201~ end", "8-bit  end"],
    // Taking out the inner marker must not leave a working outer one.
    ["a\x1b[20\x1b[201~1~b", "ab"],
    ["\x1b[\x1b[200~201~", ""],
    // Neighbours that are no bracket stay.
    ["\x1b[202~ \x1b[31m [201~ 201~", "\x1b[202~ \x1b[31m [201~ 201~"],
  ])("strips the paste brackets from %j", (text, pasted) => {
    expect(stripPasteBrackets(text)).toBe(pasted);
  });
});
