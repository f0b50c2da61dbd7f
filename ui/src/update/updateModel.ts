// What the update checks, the install dialog and the update page decide, without the DOM.
import type { Settings } from "../config/defaults";
import { newId } from "../config/ids";

export interface UpdateInfo {
  version: string;
  currentVersion: string;
  pubDate: string | null;
  notes: string | null;
}

export interface DownloadProgress {
  bytesCompleted: number;
  bytesTotal: number | null;
}

export interface UpdateDone {
  ok: boolean;
  error?: string;
}

export type UpdateSettings = Settings["update"];

export const MIN_CHECK_HOURS = 1;
export const MAX_CHECK_HOURS = 168;

// Silent checks run when either switch is on.
export const silentChecksEnabled = (update: UpdateSettings) => update.autoCheck || update.backgroundCheck;

// The version a silent check announces; none for no update or the version the user skipped.
export function versionToAnnounce(reply: UpdateInfo | null, lastSeenVersion: string | null): string | null {
  if (!reply || reply.version === lastSeenVersion) return null;
  return reply.version;
}

export const backgroundPeriodMs = (hours: number) => Math.max(MIN_CHECK_HOURS, hours) * 3600 * 1000;

export const clampCheckHours = (hours: number) => Math.min(MAX_CHECK_HOURS, Math.max(MIN_CHECK_HOURS, Math.round(hours)));

export const newUpdateOpId = () => `upd-${newId()}`;

export const updateEvents = (opId: string) => ({ progress: `update://${opId}/progress`, done: `update://${opId}/done` });

// The progress line: a percentage only with a known total above 0.
export function progressLine(progress: DownloadProgress | null): { key: string; values: Record<string, number>; percent: number | null } {
  const done = progress?.bytesCompleted ?? 0;
  const total = progress?.bytesTotal ?? null;
  if (total !== null && total > 0) {
    const percent = Math.round((done / total) * 100);
    return { key: "update.dialog.progress", values: { pct: percent, done, total }, percent };
  }
  return { key: "update.dialog.progressUnknown", values: { done }, percent: null };
}

// "changelog.json" beside the update manifest; none without an endpoint.
export function changelogUrl(endpoint: string): string | null {
  if (!endpoint) return null;
  try {
    return new URL("changelog.json", endpoint).href;
  } catch {
    return null;
  }
}
