// Loaded only when a spreadsheet is opened: the reader is over a megabyte.
import { read, utils } from "@e965/xlsx";

import type { SheetTables } from "./sheetRows";

// Cells as their formatted texts, empty cells as empty texts, blank rows left out.
export function readWorkbook(bytes: Uint8Array): SheetTables {
  const book = read(bytes, { type: "array", cellDates: true });
  return book.SheetNames.map((name) => ({
    name,
    rows: utils.sheet_to_json<string[]>(book.Sheets[name], { header: 1, raw: false, defval: "", blankrows: false }).map((row) => row.map((cell) => String(cell ?? ""))),
  }));
}
