const UNITS = ["B", "KB", "MB", "GB", "TB"];

const oneDecimal = (value: number) => String(Math.round(value * 10) / 10);

export const percentText = (value: unknown): string | null => (typeof value === "number" && Number.isFinite(value) ? `${oneDecimal(value)}%` : null);

export function bytesText(value: number): string {
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit++;
  }
  return `${oneDecimal(value)} ${UNITS[unit]}`;
}

export const rateText = (value: unknown): string | null => (typeof value === "number" && Number.isFinite(value) && value >= 0 ? `${bytesText(value)}/s` : null);
