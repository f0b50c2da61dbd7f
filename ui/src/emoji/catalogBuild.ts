// Turns the emoji data package into the catalog the page ships: one record per fully
// qualified sequence (skin tones included), without the component group, in the order of
// the Unicode test data.
export interface CatalogRecord {
  emoji: string;
  hexcode: string;
  group: string;
  annotation: string;
  tags: string;
}

interface SourceRecord {
  emoji: string;
  hexcode: string;
  label: string;
  group?: number;
  subgroup?: number;
  order?: number;
  skins?: SourceRecord[];
}

interface Meta {
  groups: Record<string, string>;
  subgroups: Record<string, string>;
}

export function buildCatalog(data: SourceRecord[], meta: Meta): CatalogRecord[] {
  const flat: SourceRecord[] = [];
  for (const record of data) {
    flat.push(record);
    for (const skin of record.skins ?? []) {
      flat.push({ ...skin, group: skin.group ?? record.group, subgroup: skin.subgroup ?? record.subgroup });
    }
  }
  return flat
    .filter((r) => typeof r.group === "number" && meta.groups[r.group] !== "component")
    .sort((a, b) => (a.order ?? 0) - (b.order ?? 0))
    .map((r) => ({
      emoji: r.emoji,
      hexcode: r.hexcode,
      group: meta.groups[r.group!],
      annotation: r.label,
      tags: (meta.subgroups[r.subgroup ?? -1] ?? "").replace(/-/g, " "),
    }));
}
