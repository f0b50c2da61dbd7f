// The plain text view draws a long file as blocks, so that the page lays out pieces of
// bounded size: a block ends at a line end once it holds 96 lines or 8192 characters, and a
// single longer line is split into segments that never cut a surrogate pair or a CR LF.
const BLOCK_LINES = 96;
const BLOCK_CHARS = 8192;
const SEGMENT_CHARS = 2048;

const isHighSurrogate = (code: number) => code >= 0xd800 && code <= 0xdbff;

function segments(line: string): string[] {
  const out: string[] = [];
  let start = 0;
  while (start < line.length) {
    let end = Math.min(start + SEGMENT_CHARS, line.length);
    if (end < line.length && (isHighSurrogate(line.charCodeAt(end - 1)) || (line[end - 1] === "\r" && line[end] === "\n"))) end--;
    out.push(line.slice(start, end));
    start = end;
  }
  return out;
}

export function textBlocks(text: string): string[][] {
  const lines = text.match(/[^\n]*\n|[^\n]+$/g) ?? [];
  const blocks: string[][] = [];
  let block = "";
  let count = 0;
  const flush = () => {
    if (block) blocks.push([block]);
    block = "";
    count = 0;
  };
  for (const line of lines) {
    if (line.length > BLOCK_CHARS) {
      flush();
      blocks.push(segments(line));
      continue;
    }
    block += line;
    count++;
    if (count >= BLOCK_LINES || block.length >= BLOCK_CHARS) flush();
  }
  flush();
  return blocks;
}
