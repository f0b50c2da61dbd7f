// @vitest-environment node
import { describe, expect, it } from "vitest";

import { parseTable } from "./tableParse";

const parse = (text: string, tsv = false, maxRows = 50_000, maxCols = 256) => parseTable({ text, tsv, maxRows, maxCols });

describe("table parsing", () => {
  it.each([
    ["semicolons outnumber commas in the first line", "a;b,c;d\n1;2,3;4", [["a", "b,c", "d"], ["1", "2,3", "4"]]],
    ["a tie goes to the earlier candidate", "a,b|c\n", [["a", "b|c"]]],
    ["no candidate falls back to commas", "single\nx,y", [["single"], ["x", "y"]]],
    ["quotes hold separators, line ends and doubled quotes", 'n,"x, ""y""\r\nz"\n', [["n", 'x, "y"\r\nz']]],
    ["CR, LF and CR LF all end rows", "a\rb\nc\r\nd", [["a"], ["b"], ["c"], ["d"]]],
    ["an empty last line is no row", "a,b\n\n", [["a", "b"], [""]]],
  ])("%s", (_, text, rows) => {
    expect(parse(text).rows).toEqual(rows);
  });

  it("a TSV splits at tabs even when commas are more frequent", () => {
    expect(parse("a,b,c\td", true).rows).toEqual([["a,b,c", "d"]]);
  });

  it("keeps 50,000 of 60,000 rows and counts all of them", () => {
    const text = Array.from({ length: 60_000 }, (_, i) => `${i},v`).join("\n");
    const result = parse(text);
    expect(result.rows).toHaveLength(50_000);
    expect(result.totalRows).toBe(60_000);
    expect(result.rows[49_999]).toEqual(["49999", "v"]);
  });

  it("cuts wide rows but counts every column", () => {
    const result = parse("a,b,c,d\n1,2", false, 10, 2);
    expect(result.rows).toEqual([["a", "b"], ["1", "2"]]);
    expect(result.totalCols).toBe(4);
  });
});
