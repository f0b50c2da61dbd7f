// A pane's selection: a set of paths and the anchor that ranges start from. Every function
// takes the rows as shown, so ranges follow the current order.
export interface Selection {
  paths: ReadonlySet<string>;
  anchor: string | null;
}

export const emptySelection = (): Selection => ({ paths: new Set(), anchor: null });

export interface ClickModifiers {
  toggle: boolean;
  range: boolean;
}

function range(shown: readonly string[], from: string | null, to: string): Set<string> {
  const end = shown.indexOf(to);
  const start = from === null ? -1 : shown.indexOf(from);
  if (start < 0) return new Set([to]);
  const [low, high] = start < end ? [start, end] : [end, start];
  return new Set(shown.slice(low, high + 1));
}

export function clickRow(selection: Selection, shown: readonly string[], path: string, modifiers: ClickModifiers): Selection {
  if (modifiers.range) return { paths: range(shown, selection.anchor, path), anchor: selection.anchor ?? path };
  if (modifiers.toggle) {
    const paths = new Set(selection.paths);
    if (!paths.delete(path)) paths.add(path);
    return { paths, anchor: path };
  }
  return { paths: new Set([path]), anchor: path };
}

export type MoveKey = "ArrowUp" | "ArrowDown" | "Home" | "End";

// Up, Down, Home and End move the selection to one row, or with Shift stretch it from the
// anchor; the row reached is returned so that it can be scrolled into view.
export function moveSelection(selection: Selection, shown: readonly string[], key: MoveKey, extend: boolean): { selection: Selection; focus: string } | null {
  if (shown.length === 0) return null;
  const current = [...selection.paths].reduce((last, p) => Math.max(last, shown.indexOf(p)), -1);
  const index = key === "Home" ? 0 : key === "End" ? shown.length - 1 : key === "ArrowUp" ? Math.max(0, current < 0 ? 0 : current - 1) : Math.min(shown.length - 1, current + 1);
  const focus = shown[index];
  if (extend) return { selection: { paths: range(shown, selection.anchor, focus), anchor: selection.anchor ?? focus }, focus };
  return { selection: { paths: new Set([focus]), anchor: focus }, focus };
}

// Paths no longer listed leave the selection.
export function keepListed(selection: Selection, listed: readonly string[]): Selection {
  const present = new Set(listed);
  const paths = new Set([...selection.paths].filter((p) => present.has(p)));
  if (paths.size === selection.paths.size) return selection;
  return { paths, anchor: selection.anchor && present.has(selection.anchor) ? selection.anchor : null };
}

export const selectAll = (shown: readonly string[]): Selection => ({ paths: new Set(shown), anchor: shown[0] ?? null });
