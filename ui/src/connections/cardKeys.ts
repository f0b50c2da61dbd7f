import type { KeyboardEvent } from "react";

// Enter opens a focused card; the context-menu key or Shift+F10 opens its menu.
export function cardKeyAction(e: Pick<KeyboardEvent, "key" | "shiftKey">): "open" | "menu" | null {
  if (e.key === "Enter") return "open";
  if (e.key === "ContextMenu" || (e.key === "F10" && e.shiftKey)) return "menu";
  return null;
}
