// The selection rectangle drawn in a pane: which rows its vertical band covers, what the
// selection becomes (with Ctrl or Cmd it adds to the selection held when the drag began),
// and how fast the list scrolls while the pointer is near its top or bottom edge.
import { ROW_HEIGHT } from "./format";

// Rows sit below the column header, which is one row high.
const HEADER_HEIGHT = ROW_HEIGHT;
export const EDGE_BAND = 28;
const EDGE_STEP = 16;

// Both ends in the list's content coordinates (scroll offset included), in any order.
export function rowsInBand(fromY: number, toY: number, count: number): { first: number; last: number } | null {
  const top = Math.min(fromY, toY) - HEADER_HEIGHT;
  const bottom = Math.max(fromY, toY) - HEADER_HEIGHT;
  if (count === 0 || bottom < 0 || top >= count * ROW_HEIGHT) return null;
  return { first: Math.max(0, Math.floor(top / ROW_HEIGHT)), last: Math.min(count - 1, Math.floor(bottom / ROW_HEIGHT)) };
}

export function rectangleSelection(base: ReadonlySet<string>, shown: readonly string[], fromY: number, toY: number, additive: boolean): string[] {
  const band = rowsInBand(fromY, toY, shown.length);
  const covered = band ? shown.slice(band.first, band.last + 1) : [];
  if (!additive) return covered;
  return [...new Set([...base, ...covered])];
}

// Pixels to scroll for a pointer at `y` in a list spanning `top` to `bottom` on screen.
export function edgeScroll(y: number, top: number, bottom: number): number {
  if (y < top + EDGE_BAND) return -EDGE_STEP;
  if (y > bottom - EDGE_BAND) return EDGE_STEP;
  return 0;
}

// A press on a row turns into a rectangle rather than a row drag when it moved more
// vertically than horizontally.
export const mostlyVertical = (dx: number, dy: number) => Math.abs(dy) > Math.abs(dx);
