const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

type Translate = (key: string, values?: Record<string, unknown>) => string;

// When a host was last connected, as the card shows it.
export function lastConnectedText(at: number | undefined, now: number, language: string, t: Translate): string {
  if (typeof at !== "number" || at <= 0) return t("center.never");
  const age = Math.max(0, now - at);
  if (age < MINUTE) return t("center.justNow");
  if (age < HOUR) return t("center.minutesAgo", { n: Math.floor(age / MINUTE) });
  if (age < DAY) return t("center.hoursAgo", { n: Math.floor(age / HOUR) });
  if (age < 7 * DAY) return t("center.daysAgo", { n: Math.floor(age / DAY) });
  return new Date(at).toLocaleDateString(language);
}
