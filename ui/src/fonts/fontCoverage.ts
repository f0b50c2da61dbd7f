// The characters a WOFF2 font maps, read from its character map at build time, so that the
// font's @font-face rule can name exactly those (unicode-range) and the page loads the font
// only for text that needs it.

type Decompress = (data: Uint8Array) => Uint8Array;

const CMAP = 0x636d6170; // "cmap"
const GLYF = 0x676c7966;
const LOCA = 0x6c6f6361;
// The tags that a table directory entry names by index (only the ones this reader needs to
// tell apart: the character map, and the two tables whose transform version counts the
// other way round).
const KNOWN_TAGS: Record<number, number> = { 0: CMAP, 10: GLYF, 11: LOCA };

class Reader {
  constructor(
    private readonly view: DataView,
    public at = 0,
  ) {}
  u8 = () => this.view.getUint8(this.at++);
  u16 = () => ((this.at += 2), this.view.getUint16(this.at - 2));
  u32 = () => ((this.at += 4), this.view.getUint32(this.at - 4));
  base128(): number {
    let value = 0;
    for (let i = 0; i < 5; i++) {
      const byte = this.u8();
      if (i === 0 && byte === 0x80) throw new Error("woff2: bad UIntBase128");
      value = value * 128 + (byte & 0x7f);
      if (!(byte & 0x80)) return value;
    }
    throw new Error("woff2: UIntBase128 too long");
  }
}

const viewOf = (bytes: Uint8Array) => new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);

// The font's character map table, out of the WOFF2 container (the table is stored untransformed).
function cmapTable(file: Uint8Array, decompress: Decompress): Uint8Array {
  const header = new Reader(viewOf(file));
  if (header.u32() !== 0x774f4632) throw new Error("woff2: not a WOFF2 file");
  header.at = 12;
  const numTables = header.u16();
  header.at = 48;
  let offset = 0;
  let cmap: { offset: number; length: number } | null = null;
  for (let i = 0; i < numTables; i++) {
    const flags = header.u8();
    const tag = (flags & 0x3f) === 0x3f ? header.u32() : (KNOWN_TAGS[flags & 0x3f] ?? -1);
    const version = flags >> 6;
    const length = header.base128();
    const transformed = tag === GLYF || tag === LOCA ? version !== 3 : version !== 0;
    const stored = transformed ? header.base128() : length;
    if (tag === CMAP) cmap = { offset, length };
    offset += stored;
  }
  if (!cmap) throw new Error("woff2: no cmap table");
  const tables = decompress(file.subarray(header.at));
  return tables.subarray(cmap.offset, cmap.offset + cmap.length);
}

function format4(r: Reader, start: number, add: (from: number, to: number) => void): void {
  r.at = start + 6;
  const segments = r.u16() / 2;
  const ends = start + 14;
  const starts = ends + segments * 2 + 2;
  const deltas = starts + segments * 2;
  const rangeOffsets = deltas + segments * 2;
  const u16At = (at: number) => ((r.at = at), r.u16());
  for (let i = 0; i < segments; i++) {
    const first = u16At(starts + i * 2);
    const last = u16At(ends + i * 2);
    const delta = u16At(deltas + i * 2);
    const rangeOffset = u16At(rangeOffsets + i * 2);
    for (let c = first; c <= last && c !== 0xffff; c++) {
      let glyph = rangeOffset === 0 ? c : u16At(rangeOffsets + i * 2 + rangeOffset + (c - first) * 2);
      if (rangeOffset !== 0 && glyph === 0) continue;
      glyph = (glyph + delta) & 0xffff;
      if (glyph !== 0) add(c, c);
    }
  }
}

function format12(r: Reader, start: number, add: (from: number, to: number) => void): void {
  r.at = start + 12;
  const groups = r.u32();
  for (let i = 0; i < groups; i++) {
    const first = r.u32();
    const last = r.u32();
    const glyph = r.u32();
    // Glyph 0 is "missing": a group that starts there maps its first character to nothing.
    add(glyph === 0 ? first + 1 : first, last);
  }
}

// The code points that the font's Unicode character map sends to a glyph, ascending.
export function woff2CodePoints(file: Uint8Array, decompress: Decompress): number[] {
  const table = cmapTable(file, decompress);
  const r = new Reader(viewOf(table));
  r.at = 2;
  const count = r.u16();
  const subtables = new Map<number, number>(); // format -> offset, the Unicode ones
  for (let i = 0; i < count; i++) {
    const platform = r.u16();
    const encoding = r.u16();
    const offset = r.u32();
    const unicode = platform === 0 || (platform === 3 && (encoding === 1 || encoding === 10));
    if (!unicode) continue;
    const format = new Reader(viewOf(table), offset).u16();
    if (!subtables.has(format)) subtables.set(format, offset);
  }
  const mapped = new Set<number>();
  const add = (from: number, to: number) => {
    for (let c = from; c <= to; c++) mapped.add(c);
  };
  // The full-repertoire map when there is one; it holds everything the 16-bit one does.
  if (subtables.has(12)) format12(r, subtables.get(12)!, add);
  else if (subtables.has(4)) format4(r, subtables.get(4)!, add);
  else throw new Error("woff2: no Unicode character map of format 4 or 12");
  return [...mapped].sort((a, b) => a - b);
}

// A CSS unicode-range value for ascending code points: runs become ranges.
export function unicodeRange(codePoints: readonly number[]): string {
  const parts: string[] = [];
  const hex = (c: number) => c.toString(16).toUpperCase();
  for (let i = 0; i < codePoints.length; ) {
    let j = i;
    while (j + 1 < codePoints.length && codePoints[j + 1] === codePoints[j] + 1) j++;
    parts.push(i === j ? `U+${hex(codePoints[i])}` : `U+${hex(codePoints[i])}-${hex(codePoints[j])}`);
    i = j + 1;
  }
  return parts.join(", ");
}
