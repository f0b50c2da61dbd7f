// Reading asciicast version 2 recordings: a header line and [time, event, data] frames, of
// which only output is played. Anything else counts as a malformed line.
export interface CastHeader {
  version: 2;
  width: number;
  height: number;
  env: Record<string, string>;
  timestamp?: number;
}

export interface CastFrame {
  t: number;
  event: string;
  data: string;
}

export interface Cast {
  path: string;
  header: CastHeader;
  frames: CastFrame[];
}

const isNumber = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

function headerOf(value: Record<string, unknown>): CastHeader | null {
  if (value.version !== 2 || !isNumber(value.width) || !isNumber(value.height)) return null;
  const env: Record<string, string> = {};
  if (value.env && typeof value.env === "object" && !Array.isArray(value.env)) {
    for (const [name, text] of Object.entries(value.env)) if (typeof text === "string") env[name] = text;
  }
  const header: CastHeader = { version: 2, width: Math.max(2, Math.floor(value.width)), height: Math.max(2, Math.floor(value.height)), env };
  if (isNumber(value.timestamp)) header.timestamp = value.timestamp;
  return header;
}

export function parseCast(text: string, path: string, warn: (message: string) => void = console.warn): Cast {
  let header: CastHeader | null = null;
  const frames: CastFrame[] = [];
  let skipped = 0;
  for (const raw of text.split("\n")) {
    const line = raw.trim();
    if (!line) continue;
    let value: unknown;
    try {
      value = JSON.parse(line);
    } catch {
      skipped++;
      continue;
    }
    if (Array.isArray(value)) {
      const [t, event, data] = value;
      if (value.length === 3 && isNumber(t) && typeof event === "string" && typeof data === "string" && event === "o") frames.push({ t, event, data });
      else skipped++;
    } else if (value && typeof value === "object") {
      const parsed = headerOf(value as Record<string, unknown>);
      if (parsed) header = parsed;
      else skipped++;
    } else {
      skipped++;
    }
  }
  if (skipped > 0) warn(`cast: skipped ${skipped} malformed lines in ${path}`);
  return { path, header: header ?? { version: 2, width: 80, height: 24, env: {} }, frames };
}
