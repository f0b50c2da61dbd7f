const NAMED = 3;

type Translate = (key: string, values?: Record<string, unknown>) => string;

// The hosts whose jump chains lost a deleted hop: up to three by name, then how many more.
export function cleanedHostNames(names: readonly string[], t: Translate): string {
  const shown = names.slice(0, NAMED).join("、");
  return names.length > NAMED ? `${shown}… (${t("center.cleanup.more", { count: names.length - NAMED })})` : shown;
}
