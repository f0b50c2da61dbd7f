import type { Invoke } from "../bridge";
import { cjkAlias, isGeneric } from "./fontStacks";
import { addLazyFaces } from "./lazyFaces";

export const CJK_RANGE =
  "U+2E80-303F,U+3040-30FF,U+3100-312F,U+3130-318F,U+31A0-31BF,U+31F0-31FF,U+3400-4DBF,U+4E00-9FFF,U+A960-A97F,U+AC00-D7FF,U+F900-FAFF,U+FE10-FE1F,U+FE30-FE4F,U+FF00-FFEF,U+16FE0-18DFF,U+1AFF0-1B2FF,U+1F200-1F2FF,U+20000-323AF";

type Source = { src: string; weight: string };

// Where the alias of one CJK face gets its glyphs: the fetched files for the two faces we
// fetch, otherwise the installed font of that name.
export async function cjkSources(
  face: string,
  fetchedUrl: (file: string) => string | undefined,
  families: () => Promise<Array<{ name: string; cssName?: string }>>,
): Promise<Source[]> {
  if (face === "Sarasa Term SC") {
    const out: Source[] = [];
    const regular = fetchedUrl("SarasaTermSC-Regular.woff2");
    const bold = fetchedUrl("SarasaTermSC-Bold.woff2");
    if (regular) out.push({ src: `url("${regular}")`, weight: "400" });
    if (bold) out.push({ src: `url("${bold}")`, weight: "700" });
    return out;
  }
  if (face === "Ombrel UI CJK") {
    const noto = fetchedUrl("NotoSansSCVariable.woff2");
    return noto ? [{ src: `url("${noto}")`, weight: "100 900" }] : [];
  }
  let name = face;
  try {
    const match = (await families()).find((f) => f.name.toLowerCase() === face.toLowerCase());
    if (match) name = match.cssName || match.name;
  } catch {
    // the list is a convenience; the name itself is tried
  }
  return [{ src: `local(${JSON.stringify(name)})`, weight: "normal" }];
}

export interface FaceContext {
  invoke: Invoke;
  fetchedUrl(file: string): string | undefined;
}

// The "Ombrel CJK <face>" aliases registered in the document, one set per face.
export class TerminalFaces {
  private readonly faces = new Map<string, FontFace[]>();
  private readonly pending = new Map<string, Promise<void>>();

  constructor(private readonly context: FaceContext) {}

  // Registers "Ombrel CJK <face>", replacing an earlier registration once the new faces load.
  // The faces load when a terminal first draws a glyph of their range, not here.
  register(face: string): Promise<void> {
    const name = face.trim();
    if (!name || isGeneric(name) || typeof document === "undefined") return Promise.resolve();
    const ctx = this.context;
    const run = (async () => {
      const sources = await cjkSources(name, ctx.fetchedUrl, async () => {
        const reply = await ctx.invoke<{ families: Array<{ name: string; cssName?: string }> }>("font_list_families");
        return reply?.families ?? [];
      });
      const added = sources.map((source) => new FontFace(cjkAlias(name), source.src, { weight: source.weight, unicodeRange: CJK_RANGE }));
      const earlier = this.faces.get(name) ?? [];
      this.faces.set(name, added);
      addLazyFaces(document.fonts, added, (failed, error) => {
        console.error("terminal CJK font load:", error);
        const current = this.faces.get(name);
        if (current) this.faces.set(name, current.filter((f) => f !== failed));
      });
      // An earlier face goes once its successor of the same weight has loaded, so that text
      // never waits on a face that used to be there; one without a successor goes now.
      for (const old of earlier) {
        const successor = added.find((f) => f.weight === old.weight);
        if (successor) successor.loaded.then(() => document.fonts.delete(old), () => {});
        else document.fonts.delete(old);
      }
    })().finally(() => this.pending.delete(name));
    this.pending.set(name, run);
    return run;
  }

  ensure(face: string): Promise<void> {
    const name = face.trim();
    return this.pending.get(name) ?? (this.faces.has(name) ? Promise.resolve() : this.register(name));
  }

  // A fetched file arrived: the alias built on it is registered again, if there is one.
  refreshFor(file: string): void {
    const face = file.startsWith("Sarasa") ? "Sarasa Term SC" : file.startsWith("NotoSansSC") ? "Ombrel UI CJK" : null;
    if (face && this.faces.has(face)) void this.register(face);
  }
}
