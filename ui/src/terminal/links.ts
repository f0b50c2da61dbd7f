// Web addresses and file paths in terminal text.
export interface FoundLink {
  start: number;
  end: number;
  text: string;
}

const WEB = /https?:\/\/[^\s"'<>`|\u2502\u2503]+/g;
const TRAILING = /[.,;!?)\]}]+$/;

export function findWebLinks(line: string): FoundLink[] {
  const out: FoundLink[] = [];
  for (const match of line.matchAll(WEB)) {
    const text = match[0].replace(TRAILING, "");
    // The address must name its host itself: "http:///path" is no link.
    const authority = /^https?:\/\/([^/?#]*)/.exec(text)?.[1] ?? "";
    if (!authority.replace(/^[^@]*@/, "").replace(/:\d*$/, "")) continue;
    try {
      new URL(text);
    } catch {
      continue;
    }
    out.push({ start: match.index, end: match.index + text.length, text });
  }
  return out;
}

// Absolute, home-relative, "./" or "../" paths and Windows forms; the caller checks that
// they exist before making them links.
const PATH = /(?:^|(?<=[\s"'`(=:]))(?:~\/|\.\.?\/|\/|[A-Za-z]:[\\/]|\\\\)[^\s"'`<>|\u2502\u2503]*/g;

export function findPathCandidates(line: string): FoundLink[] {
  const out: FoundLink[] = [];
  for (const match of line.matchAll(PATH)) {
    const text = match[0].replace(TRAILING, "");
    if (text === "/" || text.startsWith("//")) continue;
    out.push({ start: match.index, end: match.index + text.length, text });
  }
  return out;
}
