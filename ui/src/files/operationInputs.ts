// Checks of what the user types for rename patterns and permissions.
import { splitExtension } from "./paths";

export const DEFAULT_RENAME_PATTERN = "{name}-{n}{ext}";

export type RenameCheck = { ok: true; names: Map<string, string> } | { ok: false; reason: "invalid" | "duplicate" };

export function isValidName(name: string): boolean {
  return name !== "" && name !== "." && name !== ".." && !/[/\\\0]/.test(name);
}

// The new name of every entry under a pattern: {name} the stem, {ext} a file's extension,
// {n} the 1-based position in the selection. Unchanged names are left out of the result.
export function renameByPattern(entries: readonly { path: string; name: string; kind: string }[], pattern: string): RenameCheck {
  const made = entries.map((entry, i) => {
    const { stem, ext } = entry.kind === "dir" ? { stem: entry.name, ext: "" } : splitExtension(entry.name);
    return pattern.replaceAll("{name}", stem).replaceAll("{ext}", ext).replaceAll("{n}", String(i + 1));
  });
  if (!made.every(isValidName)) return { ok: false, reason: "invalid" };
  if (new Set(made).size !== made.length) return { ok: false, reason: "duplicate" };
  const names = new Map<string, string>();
  entries.forEach((entry, i) => made[i] !== entry.name && names.set(entry.path, made[i]));
  return { ok: true, names };
}

// An octal mode of three or four digits; null when the text is not one.
export function parseMode(text: string): number | null {
  const trimmed = text.trim();
  return /^[0-7]{3,4}$/.test(trimmed) ? parseInt(trimmed, 8) : null;
}
