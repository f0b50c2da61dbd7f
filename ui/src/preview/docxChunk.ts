// Loaded only when a Word document is opened. The converter's HTML is not trusted: the
// caller sanitises it before it reaches the page.
// @ts-expect-error The browser build of the converter ships no type declarations.
import mammoth from "mammoth/mammoth.browser.js";

interface Converter {
  convertToHtml(input: { arrayBuffer: ArrayBuffer }): Promise<{ value: string }>;
}

export async function convertDocx(bytes: Uint8Array): Promise<string> {
  const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer;
  const result = await (mammoth as Converter).convertToHtml({ arrayBuffer: buffer });
  return result.value;
}
