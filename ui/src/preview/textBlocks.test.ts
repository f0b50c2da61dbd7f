// @vitest-environment node
import { describe, expect, it } from "vitest";

import { textBlocks } from "./textBlocks";

describe("plain text blocks", () => {
  it("ends blocks at line ends after 96 lines and keeps every character", () => {
    const text = Array.from({ length: 200 }, (_, i) => `line ${i}\n`).join("") + "tail";
    const blocks = textBlocks(text);
    expect(blocks.map((b) => b[0].split("\n").length - 1)).toEqual([96, 96, 8]);
    expect(blocks.flat().join("")).toBe(text);
  });

  it("splits a line over 8192 characters into 2048-character segments, never inside a surrogate pair or CR LF", () => {
    const emoji = "😀";
    const paired = "a".repeat(2047) + emoji + "b".repeat(7000) + "\n";
    const crlf = "c".repeat(10_239) + "\r\n"; // the fifth cut would fall between CR and LF
    const blocks = textBlocks("short\n" + paired + crlf);
    expect(blocks[0]).toEqual(["short\n"]);
    expect(blocks[1].join("")).toBe(paired);
    expect(blocks[1][0]).toBe("a".repeat(2047));
    expect(blocks[1][1].startsWith(emoji)).toBe(true);
    expect(blocks[2].join("")).toBe(crlf);
    expect(blocks[2].at(-1)).toBe("\r\n");
    for (const seg of [...blocks[1], ...blocks[2]]) expect(seg.length).toBeLessThanOrEqual(2048);
  });
});
