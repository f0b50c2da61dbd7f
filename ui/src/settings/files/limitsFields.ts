// The transfer limits as this page edits them: four fields, rates shown in KiB/s, each
// applied on its own when it loses the focus.
export interface Limits {
  globalConcurrency: number;
  hostConcurrency: number;
  bytesPerSecond: number;
  hostBytesPerSecond: number;
}

export type LimitField = keyof Limits;

const KIB = 1024;
const MAX_RATE_KIB = 976_562_500;

interface FieldRule {
  min: number;
  max: number;
  // How many bytes one unit of the field is: rates are typed in KiB/s.
  unit: number;
}

export const LIMIT_FIELDS: Record<LimitField, FieldRule> = {
  globalConcurrency: { min: 1, max: 32, unit: 1 },
  hostConcurrency: { min: 1, max: 16, unit: 1 },
  bytesPerSecond: { min: 0, max: MAX_RATE_KIB, unit: KIB },
  hostBytesPerSecond: { min: 0, max: MAX_RATE_KIB, unit: KIB },
};

export const shownValue = (limits: Limits, field: LimitField) => limits[field] / LIMIT_FIELDS[field].unit;

// The limits to send for the typed text, or null when nothing is to be sent: a blank text,
// or a value already in force. A text that is no number counts as 0, then the bounds apply.
export function limitsAfterTyping(current: Limits, field: LimitField, typed: string): Limits | null {
  if (typed.trim() === "") return null;
  const rule = LIMIT_FIELDS[field];
  const parsed = Number(typed.trim());
  const whole = Number.isFinite(parsed) ? Math.round(parsed) : 0;
  const value = Math.min(rule.max, Math.max(rule.min, whole)) * rule.unit;
  return value === current[field] ? null : { ...current, [field]: value };
}
