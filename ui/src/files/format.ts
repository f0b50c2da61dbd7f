// How sizes and times read in the panes and the dock.
const UNITS = ["B", "KB", "MB", "GB", "TB"];

export function formatSize(bytes: number | undefined): string {
  if (bytes === undefined || !Number.isFinite(bytes)) return "—";
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit++;
  }
  return `${unit === 0 || value >= 100 ? Math.round(value) : Math.round(value * 10) / 10} ${UNITS[unit]}`;
}

export function formatModified(seconds: number | undefined, language: string): string {
  if (seconds === undefined) return "—";
  return new Intl.DateTimeFormat(language, { month: "short", day: "numeric", hour: "2-digit", minute: "2-digit" }).format(new Date(seconds * 1000));
}

export const ROW_HEIGHT = 32;
export const VIRTUAL_FROM = 200;
const ABOVE = 8;
const BELOW = 18;

// The rows a long listing draws: those in view plus a margin above and a larger one below,
// where scrolling usually goes.
export function visibleRows(count: number, scrollTop: number, viewport: number): { start: number; end: number } {
  if (count <= VIRTUAL_FROM) return { start: 0, end: count };
  const first = Math.floor(scrollTop / ROW_HEIGHT);
  const last = Math.ceil((scrollTop + viewport) / ROW_HEIGHT);
  return { start: Math.max(0, first - ABOVE), end: Math.min(count, last + BELOW) };
}
