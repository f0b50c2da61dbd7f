// The number forms of the resource monitor's cards.

const UNITS = ["B", "KB", "MB", "GB", "TB"];

const finite = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

// At most one decimal, none when it would be ".0".
const upToOneDecimal = (value: number) => String(Math.round(value * 10) / 10);

// Divided by 1024 until below 1024; no decimals for bytes or for 100 and more.
export function sizeText(value: unknown): string | null {
  if (!finite(value) || value < 0) return null;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit++;
  }
  const number = unit === 0 || value >= 100 ? String(Math.round(value)) : upToOneDecimal(value);
  return `${number} ${UNITS[unit]}`;
}

export const usageText = (used: unknown, total: unknown): string | null => {
  const a = sizeText(used);
  const b = sizeText(total);
  return a && b ? `${a} / ${b}` : null;
};

export const rateText = (value: unknown): string | null => {
  const size = sizeText(value);
  return size ? `${size}/s` : null;
};

// The bar's fill: the percentage clamped to 0..100, 0 when unknown.
export const meterPercent = (value: unknown): number => (finite(value) ? Math.min(100, Math.max(0, value)) : 0);

export const percentText = (value: unknown): string | null => (finite(value) ? `${upToOneDecimal(meterPercent(value))}%` : null);
