// Whether a path seen in a terminal names something that exists: the name must be in the
// listing of its folder. Listings are cached per pane and folder for 10 s, and the whole
// cache is emptied once it holds more than 200 folders.
export const LISTING_TTL_MS = 10_000;
export const MAX_CACHED_FOLDERS = 200;

export type ListFolder = (folder: string) => Promise<Array<{ name: string }>>;

// The folder and name to look up: backslashes become "/" and trailing "/" go; null when the
// path names no entry (the root itself, or nothing at all).
export function splitForLookup(path: string): { folder: string; name: string } | null {
  const clean = path.replace(/\\/g, "/").replace(/\/+$/, "");
  const slash = clean.lastIndexOf("/");
  const name = clean.slice(slash + 1);
  if (!name) return null;
  return { folder: slash <= 0 ? "/" : clean.slice(0, slash), name };
}

export class PathLinkChecker {
  private cache = new Map<string, { at: number; names: Promise<Set<string> | null> }>();

  constructor(private readonly now: () => number = Date.now) {}

  // `list` reads one folder for this pane; a failed listing makes no link.
  exists(paneId: string, path: string, list: ListFolder): Promise<boolean> {
    const parts = splitForLookup(path);
    if (!parts) return Promise.resolve(false);
    const key = `${paneId}\n${parts.folder}`;
    let held = this.cache.get(key);
    if (!held || this.now() - held.at > LISTING_TTL_MS) {
      if (!held && this.cache.size >= MAX_CACHED_FOLDERS) this.cache.clear();
      held = {
        at: this.now(),
        names: list(parts.folder).then(
          (entries) => new Set(entries.map((e) => e.name)),
          () => null,
        ),
      };
      this.cache.set(key, held);
    }
    return held.names.then((names) => names?.has(parts.name) ?? false);
  }

  forgetPane(paneId: string): void {
    for (const key of [...this.cache.keys()]) if (key.startsWith(`${paneId}\n`)) this.cache.delete(key);
  }
}
