// Local bookmarks (in the settings) and the remote bookmarks and folder pairs of each host
// (in the file workspace); a star toggles one on or off.
import { newId } from "../config/ids";
import { baseName } from "./paths";

export interface LocalBookmark {
  id: string;
  name: string;
  path: string;
}

export interface Location {
  id: string;
  hostId: string;
  name: string;
  remotePath: string;
  // Only pairs have one.
  localPath?: string;
}

export function toggleLocalBookmark(bookmarks: readonly LocalBookmark[], path: string): LocalBookmark[] {
  if (bookmarks.some((b) => b.path === path)) return bookmarks.filter((b) => b.path !== path);
  return [...bookmarks, { id: newId(), name: baseName(path) || path, path }];
}

const sameLocation = (a: Omit<Location, "id" | "name">, b: Omit<Location, "id" | "name">) => a.hostId === b.hostId && a.remotePath === b.remotePath && (a.localPath ?? null) === (b.localPath ?? null);

export const hasLocation = (locations: readonly Location[], wanted: Omit<Location, "id" | "name">) => locations.some((l) => sameLocation(l, wanted));

// A bookmark is named after its remote folder; a pair after both folders.
export function toggleLocation(locations: readonly Location[], wanted: Omit<Location, "id" | "name">): Location[] {
  if (hasLocation(locations, wanted)) return locations.filter((l) => !sameLocation(l, wanted));
  const remoteName = baseName(wanted.remotePath) || "/";
  const name = wanted.localPath !== undefined ? `${baseName(wanted.localPath) || "/"} ↔ ${remoteName}` : remoteName;
  return [...locations, { ...wanted, id: newId(), name }];
}
