import { splitFontFamilies, unquote } from "../config/fontList";

export type WatchedFace = Pick<FontFace, "family" | "status" | "loaded">;

const familyKey = (name: string) => unquote(name).toLowerCase();

// Tells a terminal when a face of its font stack has finished loading, so that glyphs drawn
// with a fallback while the face was on its way are drawn again with it. Faces load when a
// glyph first needs them, which for a terminal is after its first frame.
export class StackFaceWatch {
  private readonly watched = new WeakSet<WatchedFace>();
  private disposed = false;

  constructor(
    private readonly faces: () => Iterable<WatchedFace> | undefined,
    private readonly stack: () => string,
    private readonly arrived: () => void,
  ) {}

  // Watches the faces of the stack that have not loaded yet; called again whenever faces
  // were added or the stack changed.
  scan(): void {
    if (this.disposed) return;
    const families = new Set(splitFontFamilies(this.stack()).map(familyKey));
    for (const face of this.faces() ?? []) {
      if (face.status === "loaded" || face.status === "error" || this.watched.has(face) || !families.has(familyKey(face.family))) continue;
      this.watched.add(face);
      face.loaded.then(
        () => {
          if (!this.disposed) this.arrived();
        },
        () => {},
      );
    }
  }

  dispose(): void {
    this.disposed = true;
  }
}
