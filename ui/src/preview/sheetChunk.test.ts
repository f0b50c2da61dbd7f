// @vitest-environment node
import { utils, write } from "@e965/xlsx";
import { describe, expect, it } from "vitest";

import { readWorkbook } from "./sheetChunk";
import { sheetTable } from "./sheetRows";

describe("spreadsheets", () => {
  it("reads every sheet as formatted texts with blank rows left out", () => {
    const book = utils.book_new();
    utils.book_append_sheet(book, utils.aoa_to_sheet([["名称", "数量"], [], ["苹果", 3], ["梨", null, "x"]]), "库存");
    utils.book_append_sheet(book, utils.aoa_to_sheet([]), "空");
    const bytes = new Uint8Array(write(book, { type: "array", bookType: "xlsx" }) as ArrayBuffer);
    const sheets = readWorkbook(bytes);
    expect(sheets.map((s) => s.name)).toEqual(["库存", "空"]);
    expect(sheets[0].rows).toEqual([
      ["名称", "数量", ""],
      ["苹果", "3", ""],
      ["梨", "", "x"],
    ]);
    expect(sheetTable(sheets[1].rows)).toBeNull();
  });

  it("a sheet of one empty row is an empty table; long sheets are cut like CSV", () => {
    expect(sheetTable([["", ""]])).toBeNull();
    const table = sheetTable(Array.from({ length: 50_001 }, (_, i) => [String(i)]))!;
    expect(table.rows).toHaveLength(50_000);
    expect(table.totalRows).toBe(50_001);
  });

});
