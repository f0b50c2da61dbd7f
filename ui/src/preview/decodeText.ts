// Bytes of a previewed file as text: UTF-16 by its byte order mark, binary by the look of
// the first 8 KiB, else the first of UTF-8, GB18030 and Big5 that decodes without error,
// else Windows-1252, which takes any byte.
export type DecodedText = { kind: "text"; text: string } | { kind: "binary" };

const SNIFF_BYTES = 8192;
const CONTROL_SHARE = 0.06;
const STRICT_ENCODINGS = ["utf-8", "gb18030", "big5"] as const;

const isControl = (b: number) => b < 9 || (b >= 14 && b <= 26) || (b >= 28 && b <= 31);

export function looksBinary(bytes: Uint8Array): boolean {
  const head = bytes.subarray(0, SNIFF_BYTES);
  let controls = 0;
  for (const b of head) {
    if (b === 0) return true;
    if (isControl(b)) controls++;
  }
  return head.length > 0 && controls / head.length > CONTROL_SHARE;
}

export function decodePreviewBytes(bytes: Uint8Array): DecodedText {
  if (bytes[0] === 0xff && bytes[1] === 0xfe) return { kind: "text", text: new TextDecoder("utf-16le").decode(bytes.subarray(2)) };
  if (bytes[0] === 0xfe && bytes[1] === 0xff) return { kind: "text", text: new TextDecoder("utf-16be").decode(bytes.subarray(2)) };
  if (looksBinary(bytes)) return { kind: "binary" };
  for (const encoding of STRICT_ENCODINGS) {
    try {
      return { kind: "text", text: new TextDecoder(encoding, { fatal: true, ignoreBOM: false }).decode(bytes) };
    } catch {
      // Not this encoding; the next one is tried.
    }
  }
  return { kind: "text", text: decodeWindows1252(bytes) };
}

// Spelled out because engines disagree: some decode "windows-1252" as Latin-1, which turns
// 0x80–0x9F into control characters instead of "€", curly quotes and dashes.
const CP1252_HIGH = "€\u0081‚ƒ„…†‡ˆ‰Š‹Œ\u008dŽ\u008f\u0090‘’“”•–—˜™š›œ\u009džŸ";

function decodeWindows1252(bytes: Uint8Array): string {
  let text = "";
  for (let i = 0; i < bytes.length; i += 8192) {
    const chunk = Array.from(bytes.subarray(i, i + 8192), (b) => (b >= 0x80 && b <= 0x9f ? CP1252_HIGH[b - 0x80] : String.fromCharCode(b)));
    text += chunk.join("");
  }
  return text;
}
