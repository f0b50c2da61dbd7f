import { useEffect, useState } from "react";

import { fetchReleaseNotes, type ReleaseEntry } from "../lib/releaseNotes";
import { changelogUrl } from "./updateModel";
import { useUpdateSourceStore } from "./updateSource";

// The release notes list beside the update manifest, fetched once per mount; null while it
// loads, empty when it cannot be had.
export function useReleaseNotes(): ReleaseEntry[] | null {
  const endpoint = useUpdateSourceStore((s) => s.endpoint);
  const [entries, setEntries] = useState<ReleaseEntry[] | null>(null);
  useEffect(() => {
    const url = changelogUrl(endpoint);
    let current = true;
    setEntries(null);
    (url ? fetchReleaseNotes(url) : Promise.resolve([])).then((list) => current && setEntries(list));
    return () => {
      current = false;
    };
  }, [endpoint]);
  return entries;
}
