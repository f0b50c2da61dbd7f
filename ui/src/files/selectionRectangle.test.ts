import { describe, expect, it } from "vitest";

import { edgeScroll, mostlyVertical, rectangleSelection, rowsInBand } from "./selectionRectangle";

// Rows are 32 px under a 32 px header: row i spans 32 (i + 1) to 32 (i + 2).
const shown = ["a", "b", "c", "d", "e"];

describe("the selection rectangle", () => {
  it.each([
    ["inside one row", 40, 50, { first: 0, last: 0 }],
    ["across rows, drawn upwards", 130, 70, { first: 1, last: 3 }],
    ["over the header only", 0, 20, null],
    ["below the last row", 200, 260, null],
    ["from the header into the rows", 10, 70, { first: 0, last: 1 }],
    ["from a row past the end", 100, 900, { first: 2, last: 4 }],
  ])("covers the rows %s", (_what, from, to, band) => expect(rowsInBand(from, to, shown.length)).toEqual(band));

  it("replaces the selection, or with Ctrl adds to the one held when the drag began", () => {
    expect(rectangleSelection(new Set(["e"]), shown, 70, 100, false)).toEqual(["b", "c"]);
    expect(rectangleSelection(new Set(["e"]), shown, 70, 100, true).sort()).toEqual(["b", "c", "e"]);
    // Shrinking the rectangle gives back rows it no longer covers.
    expect(rectangleSelection(new Set(), shown, 70, 40, false)).toEqual(["a", "b"]);
    expect(rectangleSelection(new Set(["a"]), shown, 200, 260, false)).toEqual([]);
  });

  it("scrolls near the edges only", () => {
    expect(edgeScroll(105, 100, 500)).toBeLessThan(0);
    expect(edgeScroll(300, 100, 500)).toBe(0);
    expect(edgeScroll(495, 100, 500)).toBeGreaterThan(0);
  });

  it("takes a press on a row as a rectangle when it moved more vertically", () => {
    expect(mostlyVertical(2, 10)).toBe(true);
    expect(mostlyVertical(10, 2)).toBe(false);
  });
});
