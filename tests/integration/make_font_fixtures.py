"""Writes font files for the font list tests (Debian's python3-fonttools, so run it with
/usr/bin/python3). Usage: make_font_fixtures.py <folder> <faces.json>, whose JSON is a
list of {"path", "families": [[name, language id], ...], "fixedPitch", "advances"} objects;
a "faces" list instead of "families" makes a collection of those faces."""

import json
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTCollection


def square():
    pen = TTGlyphPen(None)
    pen.moveTo((100, 0))
    pen.lineTo((100, 500))
    pen.lineTo((400, 500))
    pen.lineTo((400, 0))
    pen.closePath()
    return pen.glyph()


def build_face(face):
    """A TrueType face with the given family names (name id 1 on the Windows platform) and
    'post' isFixedPitch; `advances` are the widths of its glyphs A and i."""
    builder = FontBuilder(1000, isTTF=True)
    order = [".notdef", "A", "i"]
    builder.setupGlyphOrder(order)
    builder.setupCharacterMap({ord("A"): "A", ord("i"): "i"})
    builder.setupGlyf({name: square() for name in order})
    a_width, i_width = face.get("advances", [600, 600])
    builder.setupHorizontalMetrics({".notdef": (600, 100), "A": (a_width, 100), "i": (i_width, 100)})
    builder.setupHorizontalHeader(ascent=800, descent=-200)
    first = face["families"][0][0]
    builder.setupNameTable({"familyName": first, "styleName": face.get("style", "Regular")})
    name_table = builder.font["name"]
    for family, language in face["families"][1:]:
        name_table.setName(family, 1, 3, 1, int(language, 16))
    builder.setupOS2()
    builder.setupPost(isFixedPitch=1 if face.get("fixedPitch") else 0)
    return builder.font


def main(folder, description_path):
    with open(description_path) as f:
        descriptions = json.load(f)
    for face in descriptions:
        path = os.path.join(folder, face["path"])
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if "faces" in face:
            collection = TTCollection()
            collection.fonts = [build_face(face) for face in face["faces"]]
            collection.save(path)
        else:
            build_face(face).save(path)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
