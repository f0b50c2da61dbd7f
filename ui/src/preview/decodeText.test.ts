// @vitest-environment node
import { describe, expect, it } from "vitest";

import { decodePreviewBytes } from "./decodeText";

const bytes = (...values: number[]) => new Uint8Array(values);
const utf8 = (text: string) => new TextEncoder().encode(text);

describe("preview text decoding", () => {
  it.each([
    ["UTF-16 LE by its mark", bytes(0xff, 0xfe, 0x41, 0x00, 0x2d, 0x4e), "A中"],
    ["UTF-16 BE by its mark", bytes(0xfe, 0xff, 0x00, 0x41, 0x4e, 0x2d), "A中"],
    ["UTF-8", utf8("naïve 中文\r\n"), "naïve 中文\r\n"],
    ["GBK when not UTF-8", bytes(0xd6, 0xd0, 0xce, 0xc4), "中文"],
    ["Windows-1252 as the last resort", bytes(0x63, 0x61, 0x66, 0xe9, 0x80, 0xff), "café€ÿ"],
    ["tabs and line ends are not control bytes", utf8("a\tb\r\n\fc"), "a\tb\r\n\fc"],
  ])("%s", (_, input, text) => {
    expect(decodePreviewBytes(input)).toEqual({ kind: "text", text });
  });

  it("one NUL in the first 8 KiB makes the file binary, one past it does not", () => {
    const early = utf8("x".repeat(9000));
    early[8191] = 0;
    expect(decodePreviewBytes(early)).toEqual({ kind: "binary" });
    const late = utf8("x".repeat(9000));
    late[8192] = 0;
    expect(decodePreviewBytes(late).kind).toBe("text");
  });

  it("more than 6 % control bytes make it binary", () => {
    const sample = utf8("y".repeat(100));
    for (let i = 0; i < 7; i++) sample[i * 10] = 0x01;
    expect(decodePreviewBytes(sample)).toEqual({ kind: "binary" });
    const fewer = utf8("y".repeat(100));
    for (let i = 0; i < 6; i++) fewer[i * 10] = 0x1b;
    expect(decodePreviewBytes(fewer).kind).toBe("text");
  });
});
