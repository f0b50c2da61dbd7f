import { useMemo, type CSSProperties } from "react";
import { List, type RowComponentProps } from "react-window";

import { t } from "../i18n";
import { cellText, columnWidths, MAX_TABLE_COLS, MAX_TABLE_ROWS, NUMBER_COLUMN, ROW_HEIGHT } from "./tableLayout";

export interface TableData {
  rows: string[][];
  totalRows: number;
  totalCols: number;
}

export function tableStatus({ totalRows, totalCols }: Pick<TableData, "totalRows" | "totalCols">): string {
  const parts = [t("preview.tableStatus", { rows: totalRows, cols: totalCols })];
  if (totalRows > MAX_TABLE_ROWS) parts.push(t("preview.rowsCut", { count: MAX_TABLE_ROWS }));
  if (totalCols > MAX_TABLE_COLS) parts.push(t("preview.colsCut", { count: MAX_TABLE_COLS }));
  return parts.join(" · ");
}

interface RowProps {
  rows: string[][];
  widths: number[];
}

function Cells({ cells, widths, number, header }: { cells: string[]; widths: number[]; number: string; header?: boolean }) {
  return (
    <>
      <span className="preview-cell preview-row-number" style={{ width: NUMBER_COLUMN }}>
        {number}
      </span>
      {widths.map((width, i) => (
        <span key={i} className={header ? "preview-cell preview-header-cell" : "preview-cell"} style={{ width }} title={cells[i] ?? ""}>
          {cellText(cells[i] ?? "")}
        </span>
      ))}
    </>
  );
}

function Row({ index, style, rows, widths }: RowComponentProps<RowProps>) {
  return (
    <div className="preview-table-row" style={style as CSSProperties} data-row={index + 1}>
      <Cells cells={rows[index + 1]} widths={widths} number={String(index + 1)} />
    </div>
  );
}

// The first row is the header; the rest are drawn only while in view.
export function TableView({ data }: { data: TableData }) {
  const columns = Math.min(data.totalCols, MAX_TABLE_COLS);
  const widths = useMemo(() => columnWidths(data.rows, columns), [data.rows, columns]);
  const total = NUMBER_COLUMN + widths.reduce((a, b) => a + b, 0);
  return (
    <div className="preview-table">
      <div className="preview-table-status">{tableStatus(data)}</div>
      <div className="preview-table-scroll">
        <div style={{ width: total, height: "100%", display: "flex", flexDirection: "column" }}>
          <div className="preview-table-row preview-table-head" style={{ height: ROW_HEIGHT }}>
            <Cells cells={data.rows[0] ?? []} widths={widths} number="" header />
          </div>
          <List className="preview-table-body" rowComponent={Row} rowCount={Math.max(0, data.rows.length - 1)} rowHeight={ROW_HEIGHT} rowProps={{ rows: data.rows, widths }} />
        </div>
      </div>
    </div>
  );
}
