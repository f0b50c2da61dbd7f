// The listing's columns and which of them a pane of a given width has room for.
import type { SortKey } from "./entries";

export interface Column {
  key: SortKey;
  width: number;
}

// The name column's width is where it starts; it takes whatever the others leave.
export const COLUMNS: readonly Column[] = [
  { key: "name", width: 220 },
  { key: "size", width: 76 },
  { key: "permissions", width: 90 },
  { key: "owner", width: 110 },
  { key: "modified", width: 110 },
];

const MENU_WIDTH = 28;
// The row's padding on both sides.
const ROW_PADDING = 12;
// Below this a name is cut too short to recognise.
const NAME_MIN = 140;
// A narrow pane gives up the columns that matter least first, rather than pushing the others
// out of sight.
const GIVEN_UP: readonly SortKey[] = ["owner", "permissions", "size"];

export interface ColumnLayout {
  columns: Column[];
  template: string;
}

// `width` is the listing's inner width; 0 (not measured yet) keeps every column.
export function fitColumns(width: number): ColumnLayout {
  let columns = [...COLUMNS];
  const room = (shown: readonly Column[]) => width - ROW_PADDING - MENU_WIDTH - shown.reduce((sum, c) => sum + (c.key === "name" ? 0 : c.width), 0);
  for (const key of GIVEN_UP) {
    if (width <= 0 || room(columns) >= NAME_MIN) break;
    columns = columns.filter((c) => c.key !== key);
  }
  const template = columns.map((c) => (c.key === "name" ? "minmax(0, 1fr)" : `${c.width}px`)).join(" ") + ` ${MENU_WIDTH}px`;
  return { columns, template };
}
