// Files dropped from the system file manager: the page learns their paths only from the
// native side's "ombrel://file-drop" event, which says where the drop landed.
export const FILE_DROP_EVENT = "ombrel://file-drop";

export interface FileDrop {
  paths: string[];
  x: number;
  y: number;
}

export function parseFileDrop(payload: unknown): FileDrop | null {
  if (!payload || typeof payload !== "object") return null;
  const { paths, x, y } = payload as Record<string, unknown>;
  if (!Array.isArray(paths) || typeof x !== "number" || typeof y !== "number") return null;
  // The root of the file system is never uploaded as a whole.
  const kept = paths.filter((p): p is string => typeof p === "string" && p.startsWith("/") && p !== "/");
  return kept.length ? { paths: kept, x, y } : null;
}

// The pane the drop landed on, if any.
export function paneAt(x: number, y: number, root: Document = document): "local" | "remote" | null {
  const side = (root.elementFromPoint(x, y) as HTMLElement | null)?.closest<HTMLElement>("[data-file-pane]")?.dataset.filePane;
  return side === "local" || side === "remote" ? side : null;
}
