export interface ReleaseEntry {
  version: string;
  date: string;
  severity: "major" | "minor" | "patch" | "hotfix";
  notes: Record<string, string>;
}

function versionParts(version: string): number[] {
  const [core, pre] = version.split("-");
  const n = (s: string | undefined) => {
    const v = Number(s);
    return s !== undefined && s !== "" && Number.isFinite(v) ? v : 0;
  };
  const parts = (core ?? "").split(".");
  const out = [n(parts[0]), n(parts[1]), n(parts[2])];
  if (pre !== undefined) out.push(-1, ...pre.split(".").map(n));
  return out;
}

// A pre-release sorts before its release.
export function compareVersions(a: string, b: string): number {
  const x = versionParts(a);
  const y = versionParts(b);
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    const d = (x[i] ?? 0) - (y[i] ?? 0);
    if (d !== 0) return d < 0 ? -1 : 1;
  }
  return 0;
}

export function notesFor(entry: ReleaseEntry, language: string): string {
  const notes = entry.notes ?? {};
  return notes[language] ?? notes["en-US"] ?? Object.values(notes).find((v) => typeof v === "string") ?? "";
}

// The entries the install dialog lists for an offered update.
export function entriesBetween(entries: ReleaseEntry[], running: string | null, offered: string): ReleaseEntry[] {
  if (!running) return entries.filter((e) => compareVersions(e.version, offered) === 0);
  return entries.filter((e) => compareVersions(e.version, running) > 0 && compareVersions(e.version, offered) <= 0);
}

// No caching; anything but a JSON list is an empty list.
export async function fetchReleaseNotes(url: string, fetcher: typeof fetch = fetch): Promise<ReleaseEntry[]> {
  try {
    const response = await fetcher(url, { cache: "no-store" });
    if (!response.ok) return [];
    const value = await response.json();
    return Array.isArray(value) ? (value as ReleaseEntry[]) : [];
  } catch {
    return [];
  }
}
