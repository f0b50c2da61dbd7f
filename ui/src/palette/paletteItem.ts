// One entry of the command palette and the matching the search field does over them.
export interface PaletteItem {
  id: string;
  group: string;
  title: string;
  secondary?: string;
  icon: string;
  // The keys that run it here, as pressed ("Ctrl+Shift+T").
  hint?: string;
  run(): void | Promise<void>;
}

// Every character of the trimmed, lower-cased search occurs in order (not necessarily
// together) in "group title secondary".
export function paletteMatches(item: Pick<PaletteItem, "group" | "title" | "secondary">, search: string): boolean {
  const wanted = search.trim().toLowerCase();
  const text = `${item.group} ${item.title} ${item.secondary ?? ""}`.toLowerCase();
  let at = 0;
  for (const ch of wanted) {
    at = text.indexOf(ch, at);
    if (at < 0) return false;
    at += ch.length;
  }
  return true;
}
