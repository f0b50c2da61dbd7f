// Sizes of the preview table: column widths from the first rows' widest cells, counting wide
// (CJK and later) characters twice.
export const MAX_TABLE_ROWS = 50_000;
export const MAX_TABLE_COLS = 256;
export const ROW_HEIGHT = 28;
export const NUMBER_COLUMN = 56;
const SAMPLE_ROWS = 200;
const SAMPLE_CHARS = 240;
const WIDE_FROM = 11904;
const CELL_CHARS = 200;

function cellUnits(cell: string): number {
  let units = 0;
  let counted = 0;
  for (const ch of cell) {
    if (counted++ >= SAMPLE_CHARS) break;
    units += ch.codePointAt(0)! > WIDE_FROM ? 2 : 1;
  }
  return units;
}

export function columnWidths(rows: string[][], columns: number): number[] {
  const widest = new Array<number>(columns).fill(0);
  for (const row of rows.slice(0, SAMPLE_ROWS)) {
    row.forEach((cell, i) => {
      if (i < columns) widest[i] = Math.max(widest[i], cellUnits(cell));
    });
  }
  return widest.map((units) => Math.min(320, Math.max(64, units * 7.5 + 24)));
}

export const cellText = (cell: string) => (cell.length > CELL_CHARS ? `${cell.slice(0, CELL_CHARS)}…` : cell);
