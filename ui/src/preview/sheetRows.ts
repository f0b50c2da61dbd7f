// A spreadsheet's rows as the preview table takes them, under the same limits as CSV.
import type { TableData } from "./TableView";
import { MAX_TABLE_COLS, MAX_TABLE_ROWS } from "./tableLayout";

export type SheetTables = Array<{ name: string; rows: string[][] }>;

// Null for a sheet without rows or with one empty row, which shows as an empty table.
export function sheetTable(rows: string[][]): TableData | null {
  if (rows.length === 0 || (rows.length === 1 && rows[0].every((cell) => cell === ""))) return null;
  const totalCols = rows.reduce((most, row) => Math.max(most, row.length), 0);
  return {
    rows: rows.slice(0, MAX_TABLE_ROWS).map((row) => (row.length > MAX_TABLE_COLS ? row.slice(0, MAX_TABLE_COLS) : row)),
    totalRows: rows.length,
    totalCols,
  };
}
