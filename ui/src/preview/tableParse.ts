// CSV and TSV text as rows of cells, cut to a size the table view can hold. Runs in the
// table worker; kept free of the DOM so that it can.
export interface TableRequest {
  text: string;
  tsv: boolean;
  maxRows: number;
  maxCols: number;
}

export interface TableResult {
  rows: string[][];
  totalRows: number;
  totalCols: number;
}

const CANDIDATES = [",", "\t", ";", "|"] as const;
const SEPARATOR_SNIFF = 4096;

// The separator that occurs most often in the first line; the earlier candidate wins a tie.
export function detectSeparator(text: string): string {
  const head = text.slice(0, SEPARATOR_SNIFF);
  const end = head.search(/[\r\n]/);
  const firstLine = end < 0 ? head : head.slice(0, end);
  let best: string = ",";
  let bestCount = 0;
  for (const candidate of CANDIDATES) {
    const count = firstLine.split(candidate).length - 1;
    if (count > bestCount) {
      best = candidate;
      bestCount = count;
    }
  }
  return best;
}

export function parseTable({ text, tsv, maxRows, maxCols }: TableRequest): TableResult {
  const separator = tsv ? "\t" : detectSeparator(text);
  const rows: string[][] = [];
  let totalRows = 0;
  let totalCols = 0;
  let row: string[] = [];
  let field = "";
  let fieldStarted = false;
  const endField = () => {
    row.push(field);
    field = "";
    fieldStarted = false;
  };
  const endRow = () => {
    endField();
    totalRows++;
    totalCols = Math.max(totalCols, row.length);
    if (rows.length < maxRows) rows.push(row.length > maxCols ? row.slice(0, maxCols) : row);
    row = [];
  };
  let i = 0;
  const n = text.length;
  while (i < n) {
    const c = text[i];
    if (c === '"' && !fieldStarted) {
      // A quoted field runs to the next lone quote; a doubled quote stands for one.
      fieldStarted = true;
      i++;
      while (i < n) {
        if (text[i] === '"') {
          if (text[i + 1] === '"') {
            field += '"';
            i += 2;
            continue;
          }
          i++;
          break;
        }
        const close = text.indexOf('"', i);
        const end = close < 0 ? n : close;
        field += text.slice(i, end);
        i = end;
      }
      continue;
    }
    if (c === separator) {
      endField();
      i++;
      continue;
    }
    if (c === "\r" || c === "\n") {
      endRow();
      i += c === "\r" && text[i + 1] === "\n" ? 2 : 1;
      continue;
    }
    // A run of plain characters is taken in one slice; the file may hold millions of them.
    let j = i + 1;
    while (j < n) {
      const d = text[j];
      if (d === separator || d === "\r" || d === "\n") break;
      j++;
    }
    field += text.slice(i, j);
    fieldStarted = true;
    i = j;
  }
  if (field !== "" || fieldStarted || row.length > 0) endRow();
  return { rows, totalRows, totalCols };
}
