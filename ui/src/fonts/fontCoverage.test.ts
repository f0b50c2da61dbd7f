import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { brotliCompressSync, brotliDecompressSync } from "node:zlib";
import { describe, expect, it } from "vitest";

import { unicodeRange, woff2CodePoints } from "./fontCoverage";

const decompress = (data: Uint8Array) => brotliDecompressSync(data);

const base128 = (n: number) => {
  const bytes = [n & 0x7f];
  while ((n >>= 7)) bytes.unshift(0x80 | (n & 0x7f));
  return bytes;
};

// A WOFF2 file whose tables are a transformed glyf (filler bytes), an empty transformed loca
// and the given cmap, in that order, as an encoder lays them out.
function woff2(cmap: Buffer): Uint8Array {
  const glyf = Buffer.alloc(37, 0xab);
  const directory = Buffer.from([10, ...base128(40), ...base128(glyf.length), 11, ...base128(8), 0, 0, ...base128(cmap.length)]);
  const header = Buffer.alloc(48);
  header.write("wOF2", 0, "latin1");
  header.writeUInt16BE(3, 12);
  return Buffer.concat([header, directory, brotliCompressSync(Buffer.concat([glyf, cmap]))]);
}

const u16 = (...values: number[]) => Buffer.concat(values.map((v) => Buffer.from([v >> 8, v & 0xff])));
const u32 = (...values: number[]) => Buffer.concat(values.map((v) => Buffer.from([v >>> 24, (v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff])));

// Segments: A–C by delta, a–c through the glyph array (whose middle entry is glyph 0), and the end.
function format4(): Buffer {
  const body = Buffer.concat([
    u16(4, 0, 0, 6, 0, 0, 0),
    u16(0x43, 0x63, 0xffff, 0),
    u16(0x41, 0x61, 0xffff),
    u16(0xffc1, 0, 1),
    u16(0, 4, 0),
    u16(5, 0, 7),
  ]);
  body.writeUInt16BE(body.length, 2);
  return body;
}

function format12(): Buffer {
  return Buffer.concat([u16(12, 0), u32(16 + 24, 0, 2), u32(0x1f600, 0x1f602, 0), u32(0x20000, 0x20000, 9)]);
}

function cmap(subtables: Array<[number, number, Buffer]>): Buffer {
  let offset = 4 + subtables.length * 8;
  const records = subtables.map(([platform, encoding, table]) => {
    const record = Buffer.concat([u16(platform, encoding), u32(offset)]);
    offset += table.length;
    return record;
  });
  return Buffer.concat([u16(0, subtables.length), ...records, ...subtables.map(([, , t]) => t)]);
}

describe("woff2 character coverage", () => {
  it.each([
    ["16-bit map: deltas, the glyph array and its missing glyph", cmap([[3, 1, format4()]]), [0x41, 0x42, 0x43, 0x61, 0x63]],
    ["the full-repertoire map wins over the 16-bit one", cmap([[3, 1, format4()], [3, 10, format12()]]), [0x1f601, 0x1f602, 0x20000]],
    ["a symbol map is not Unicode", cmap([[3, 0, format12()], [0, 3, format4()]]), [0x41, 0x42, 0x43, 0x61, 0x63]],
  ])("%s", (_, table, expected) => {
    expect(woff2CodePoints(woff2(table), decompress)).toEqual(expected);
  });

  it("turns runs into ranges", () => {
    expect(unicodeRange([0x41, 0x42, 0x43, 0x61, 0x63, 0x1f601, 0x1f602])).toBe("U+41-43, U+61, U+63, U+1F601-1F602");
  });

  it("reads the shipped symbols font: its icons and box drawing, no letters, no emoji", () => {
    const file = readFileSync(createRequire(import.meta.url).resolve("@azurity/pure-nerd-font/PureNerdFont.woff2"));
    const mapped = new Set(woff2CodePoints(file, decompress));
    expect(mapped.size).toBe(10_570);
    for (const c of [0xe0b0, 0xf120, 0x2500, 0xf0001]) expect(mapped.has(c)).toBe(true);
    for (const c of [0x41, 0x4e2d, 0x1f4bb]) expect(mapped.has(c)).toBe(false);
  });
});
