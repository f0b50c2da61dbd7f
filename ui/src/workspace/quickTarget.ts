export interface QuickTarget {
  username: string;
  host: string;
  port: number;
}

function parsePort(text: string): number | null {
  if (!/^[0-9]+$/.test(text)) return null;
  const port = Number(text);
  return port >= 1 && port <= 65535 ? port : null;
}

// "user@host[:port]", with an IPv6 host in brackets; null when the text is not one.
export function parseQuickTarget(text: string): QuickTarget | null {
  if (!text.trim() || /\s/.test(text)) return null;
  const at = text.lastIndexOf("@");
  if (at <= 0 || at !== text.indexOf("@") || at === text.length - 1) return null;
  const username = text.slice(0, at);
  const rest = text.slice(at + 1);
  if (rest.startsWith("[")) {
    const close = rest.indexOf("]");
    if (close < 0) return null;
    const host = rest.slice(1, close);
    if (!host.includes("::") && host.split(":").length < 3) return null;
    const after = rest.slice(close + 1);
    if (after === "") return { username, host, port: 22 };
    if (!after.startsWith(":")) return null;
    const port = parsePort(after.slice(1));
    return port === null ? null : { username, host, port };
  }
  if (/[[\]]/.test(rest)) return null;
  const colon = rest.lastIndexOf(":");
  if (colon < 0) return { username, host: rest, port: 22 };
  const host = rest.slice(0, colon);
  if (!host || host.includes(":")) return null;
  const port = parsePort(rest.slice(colon + 1));
  return port === null ? null : { username, host, port };
}

export function quickTargetLabel({ username, host, port }: QuickTarget): string {
  const shown = host.includes(":") ? `[${host}]` : host;
  return `${username}@${shown}${port === 22 ? "" : `:${port}`}`;
}
