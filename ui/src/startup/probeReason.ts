type Translate = (key: string, values?: Record<string, unknown>) => string;

// The reachability probe answers with a fixed word; a failed call is "probe-error".
const REASON_KEYS: Record<string, string> = {
  timeout: "timeout",
  refused: "refused",
  "addr-in-use": "addrInUse",
  "invalid-target": "invalidTarget",
  unreachable: "unreachable",
  "empty host": "emptyHost",
  "probe-error": "probeError",
};

// A probe failure word in the interface language; a word from a newer core shows as it is.
export function probeReason(word: string | undefined, t: Translate): string {
  if (!word) return t("center.status.reason.unreachable");
  const key = REASON_KEYS[word];
  return key ? t(`center.status.reason.${key}`) : word;
}
