// One sortable table of the view: fixed column widths, one flexible column, a header click
// sorts, a row click selects, the row's menu button or a right click opens its menu.
import type { ReactNode } from "react";

import type { SortState } from "./listOrder";

export interface Column<T> {
  key: string;
  label: string;
  // Pixels; the flexible column takes the rest.
  width: number;
  flexible?: boolean;
  cell(row: T): ReactNode;
}

interface Props<T> {
  columns: Column<T>[];
  rows: T[];
  rowKey(row: T): string;
  sort: SortState;
  onSort(key: string): void;
  selected: string | null;
  onSelect(key: string): void;
  onMenu?(row: T, anchor: HTMLElement | MouseEvent): void;
  menuLabel: string;
  empty: string;
}

export function ListTable<T>({ columns, rows, rowKey, sort, onSort, selected, onSelect, onMenu, menuLabel, empty }: Props<T>) {
  const template = columns.map((c) => (c.flexible ? `minmax(${c.width}px, 1fr)` : `${c.width}px`)).join(" ") + (onMenu ? " 36px" : "");
  return (
    <div className="proc-table" role="table">
      <div className="proc-row proc-head" role="row" style={{ gridTemplateColumns: template }}>
        {columns.map((c) => (
          <button
            key={c.key}
            type="button"
            role="columnheader"
            data-sort-key={c.key}
            aria-sort={sort.key === c.key ? (sort.direction === "asc" ? "ascending" : "descending") : "none"}
            onClick={() => onSort(c.key)}
          >
            {c.label}
            {sort.key === c.key ? (sort.direction === "asc" ? " ▲" : " ▼") : ""}
          </button>
        ))}
      </div>
      {rows.length === 0 && <div className="proc-empty">{empty}</div>}
      {rows.map((row) => {
        const key = rowKey(row);
        return (
          <div
            key={key}
            role="row"
            data-row-key={key}
            className={`proc-row${selected === key ? " selected" : ""}`}
            style={{ gridTemplateColumns: template }}
            onClick={() => onSelect(key)}
            onContextMenu={(e) => {
              if (!onMenu) return;
              e.preventDefault();
              onMenu(row, e.nativeEvent);
            }}
          >
            {columns.map((c) => (
              <div key={c.key} role="cell" className={`proc-cell cell-${c.key}`}>
                {c.cell(row)}
              </div>
            ))}
            {onMenu && (
              <button
                type="button"
                className="proc-row-menu"
                aria-label={menuLabel}
                onClick={(e) => {
                  e.stopPropagation();
                  onMenu(row, e.currentTarget);
                }}
              >
                ⋯
              </button>
            )}
          </div>
        );
      })}
    </div>
  );
}
