import type { HostProfile, LocalProfile } from "../config/defaults";
import { recentHosts } from "./hostOrder";

export type HostFilter = { kind: "all" } | { kind: "favorites" } | { kind: "recent" } | { kind: "tag"; value: string } | { kind: "group"; value: string };

// Each character of the needle is found at or after the place following the previous one.
export function isSubsequence(needle: string, haystack: string): boolean {
  let at = 0;
  for (const ch of needle) {
    const found = haystack.indexOf(ch, at);
    if (found < 0) return false;
    at = found + ch.length;
  }
  return true;
}

const searchNeedle = (search: string) => search.trim().toLowerCase();

export function hostMatches(host: HostProfile, search: string): boolean {
  const text = [host.name, host.host, host.username, host.group, ...(host.tags ?? [])].join(" ").toLowerCase();
  return isSubsequence(searchNeedle(search), text);
}

export function localProfileMatches(profile: LocalProfile, title: string, words: string, search: string): boolean {
  const text = [title, profile.shell, profile.cwd, words].join(" ").toLowerCase();
  return isSubsequence(searchNeedle(search), text);
}

// `ordered` is in host order; the recent filter takes its first connected hosts.
export function filterHosts(ordered: readonly HostProfile[], filter: HostFilter, search: string): HostProfile[] {
  const byFilter = (() => {
    switch (filter.kind) {
      case "all":
        return [...ordered];
      case "favorites":
        return ordered.filter((h) => h.favorite);
      case "recent":
        return recentHosts(ordered);
      case "tag":
        return ordered.filter((h) => h.tags?.includes(filter.value));
      case "group":
        return ordered.filter((h) => h.group === filter.value);
    }
  })();
  return byFilter.filter((h) => hostMatches(h, search));
}

// The tags and groups in use, each sorted, for the custom filter menu.
export function filterChoices(hosts: readonly HostProfile[], language: string): { tags: string[]; groups: string[] } {
  const collator = new Intl.Collator(language);
  const tags = new Set<string>();
  const groups = new Set<string>();
  for (const h of hosts) {
    for (const tag of h.tags ?? []) if (tag) tags.add(tag);
    if (h.group) groups.add(h.group);
  }
  return { tags: [...tags].sort(collator.compare), groups: [...groups].sort(collator.compare) };
}
