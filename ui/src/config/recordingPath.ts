export interface RecordingContext {
  kind: string;
  paneId: string;
  host?: string;
  user?: string;
  hostName?: string;
  local?: boolean;
}

const RESERVED = /^(con|prn|aux|nul|com[1-9]|lpt[1-9])$/i;

export function safeFileName(value: string | undefined, fallback: string): string {
  let v = (value ?? "").trim().replace(/[/\\]+/g, "_");
  v = v.replace(/^[.\s]+|[.\s]+$/g, "");
  if (!v) v = fallback;
  return RESERVED.test(v) ? `_${v}` : v;
}

const pad = (n: number) => String(n).padStart(2, "0");

export function expandTemplate(template: string, ctx: RecordingContext, now: Date = new Date(), random = Math.random): string {
  const values: Record<string, string> = {
    host: safeFileName(ctx.local ? "local" : ctx.host, "local"),
    user: safeFileName(ctx.user, "user"),
    hostName: safeFileName(ctx.local ? "Local" : ctx.hostName, "host"),
    kind: ctx.kind,
    pane: safeFileName(ctx.paneId, "pane"),
    date: `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`,
    time: `${pad(now.getHours())}-${pad(now.getMinutes())}-${pad(now.getSeconds())}`,
    id: Math.floor(random() * 1048575).toString(36).padStart(4, "0"),
  };
  return template.replace(/\{(host|user|hostName|kind|pane|date|time|id)\}/g, (_, key: string) => values[key]);
}

export type Resolved = { ok: true; path: string } | { ok: false; error: string };

function resolveHome(path: string, home: string | null): Resolved {
  if (path === "~" || path.startsWith("~/") || path.startsWith("~\\")) {
    if (!home) return { ok: false, error: "cannot resolve `~` (no home directory)" };
    return { ok: true, path: path === "~" ? home : home.replace(/[/\\]+$/, "") + "/" + path.slice(2) };
  }
  return { ok: true, path };
}

export function resolveRecordingPath(template: string, ctx: RecordingContext, home: string | null, now?: Date): Resolved {
  if (!template.trim()) return { ok: false, error: "empty recording path template" };
  const resolved = resolveHome(expandTemplate(template, ctx, now), home);
  if (!resolved.ok) return resolved;
  if (/[/\\]$/.test(resolved.path) || resolved.path === "") return { ok: false, error: "recording path has no file name" };
  return resolved;
}

// The folder the recordings list shows: the template up to its first placeholder.
export function recordingFolder(template: string, home: string | null): Resolved {
  const brace = template.indexOf("{");
  const head = brace >= 0 ? template.slice(0, brace) : template;
  const resolved = resolveHome(head, home);
  if (!resolved.ok) return resolved;
  return { ok: true, path: resolved.path.replace(/[/\\]+$/, "") };
}
