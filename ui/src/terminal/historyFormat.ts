// Terminal history text: what may be stored and how it is written back.
export const HISTORY_LIMIT = 128 * 1024;
export const HISTORY_MARGIN = 2048;
export const HISTORY_PIECE = 16384;
export const MAX_RECORDS = 64;
export const MAX_AGE_MS = 30 * 24 * 3600 * 1000;

export interface HistoryRecord {
  id: string;
  backendId: string;
  text: string;
  format?: "vt1";
  cols: number;
  rows: number;
  updatedAt: number;
}

export interface EnvironmentRecord {
  id: string;
  environment: Record<string, string>;
  updatedAt: number;
}

const SEQUENCE = /^\[[0-9;:]*[mABCDHX]/;
// eslint-disable-next-line no-control-regex
const FORBIDDEN = /[\x00-\x08\x0b\x0c\x0e-\x1f\x7f-\x9f]/;

// Only colours and cursor moves survive: every ESC starts a CSI of digits, ";" and ":"
// ending in m, A, B, C, D, H or X, and no other control character is left.
export function isVt1(text: string): boolean {
  const parts = text.split("\x1b");
  if (FORBIDDEN.test(parts[0])) return false;
  for (const part of parts.slice(1)) {
    const m = SEQUENCE.exec(part);
    if (!m) return false;
    if (FORBIDDEN.test(part.slice(m[0].length))) return false;
  }
  return true;
}

// Takes the last lines of the buffer: 1000 at first, then half as many until the text
// fits and passes the test.
export function fitSnapshot(serialize: (lines: number) => string): string | null {
  for (let lines = 1000; lines >= 1; lines = Math.floor(lines / 2)) {
    const text = serialize(lines);
    if (text.length <= HISTORY_LIMIT - HISTORY_MARGIN && isVt1(text)) return text;
  }
  return null;
}

export function usableRecord(record: unknown, now: number): record is HistoryRecord {
  if (!record || typeof record !== "object") return false;
  const r = record as HistoryRecord;
  if (typeof r.text !== "string" || r.text.length > HISTORY_LIMIT || typeof r.backendId !== "string") return false;
  if (typeof r.updatedAt === "number" && now - r.updatedAt > MAX_AGE_MS) return false;
  if (r.format === "vt1") {
    return r.cols >= 2 && r.cols <= 65535 && r.rows >= 2 && r.rows <= 4096 && r.cols * r.rows <= 1_048_576;
  }
  return true;
}

// A record without format is plain text: line feeds become CR LF, other controls go.
export function restorableText(record: HistoryRecord): string {
  if (record.format === "vt1") return record.text;
  // eslint-disable-next-line no-control-regex
  return record.text.replace(/[\x00-\x09\x0b-\x1f\x7f-\x9f]/g, "").replace(/\n/g, "\r\n");
}

export function boundaryLine(text: string): string {
  // eslint-disable-next-line no-control-regex
  return text.replace(/[\x00-\x1f\x7f-\x9f]/g, "").slice(0, 512);
}

// Pieces of at most `size` characters, never splitting a surrogate pair.
export function pieces(text: string, size: number = HISTORY_PIECE): string[] {
  const out: string[] = [];
  let at = 0;
  while (at < text.length) {
    let end = Math.min(text.length, at + size);
    const last = text.charCodeAt(end - 1);
    if (end < text.length && last >= 0xd800 && last <= 0xdbff) end--;
    out.push(text.slice(at, end));
    at = end;
  }
  return out;
}

// Ids to delete, oldest first, so that at most 64 remain and none is older than 30 days.
export function recordsToPrune(records: Array<{ id: string; updatedAt: number }>, now: number): string[] {
  const sorted = [...records].sort((a, b) => a.updatedAt - b.updatedAt);
  const out: string[] = [];
  let remaining = sorted.length;
  for (const r of sorted) {
    if (remaining > MAX_RECORDS || now - r.updatedAt > MAX_AGE_MS) {
      out.push(r.id);
      remaining--;
    }
  }
  return out;
}

export function checkHistoryText(text: string): void {
  if (text.length > HISTORY_LIMIT) throw new Error("History snapshot exceeds the limit");
}
