// Font faces that the page loads when a glyph needs them: adding a face to the document's set
// costs nothing until text in its range is drawn, so nothing is fetched or decoded for a
// face that no text uses.

export interface FaceSet {
  add(face: FontFace): unknown;
  delete(face: FontFace): unknown;
}

// Adds the faces without loading them; a face whose load fails (whenever that happens) is
// taken out of the set again and reported.
export function addLazyFaces(set: FaceSet, faces: readonly FontFace[], failed: (face: FontFace, error: unknown) => void): void {
  for (const face of faces) {
    set.add(face);
    face.loaded.catch((error: unknown) => {
      set.delete(face);
      failed(face, error);
    });
  }
}
