"""font_list_families through ombrel-headless: fixture faces made with fontTools in folders
the test names, and the machine's own folders."""

import json
import os
import subprocess
import tempfile
import unittest

from headless import Headless

HERE = os.path.dirname(os.path.abspath(__file__))
PROPORTIONAL = [500, 250]  # equal advances would look monospaced to fontconfig's own guess
EVEN = [600, 600]

# Two folders scanned in this order, so which spelling comes first is fixed.
FIRST = [
    {"path": "multi.ttf", "families": [["Alpha Sans", "409"], ["アルファ", "411"]], "advances": PROPORTIONAL},
    {"path": "sub/beta-regular.TTF", "families": [["Beta Mono", "409"]], "advances": EVEN},
    {"path": "courier.otf.ttf", "families": [["Courier", "409"]], "advances": EVEN},
    {"path": "ignored.Ttf", "families": [["Mixed Case Extension", "409"]]},
    {"path": "ignored.woff", "families": [["Wrong Extension", "409"]]},
]
SECOND = [
    {"path": "beta-fixed.ttf", "families": [["beta mono", "409"]], "fixedPitch": True,
     "advances": PROPORTIONAL, "style": "Bold"},
    {"path": "pair.ttc", "faces": [
        {"families": [["courier new", "409"]], "advances": PROPORTIONAL},
        {"families": [["arial", "409"]], "advances": PROPORTIONAL}]},
]


def make_fonts(folder, faces):
    faces_path = os.path.join(folder, "faces.json")
    with open(faces_path, "w") as f:
        json.dump(faces, f)
    # fontTools is Debian's package, importable from Debian's interpreter only.
    subprocess.run(["/usr/bin/python3", os.path.join(HERE, "make_font_fixtures.py"), folder, faces_path],
                   check=True)
    os.remove(faces_path)


class FontFamiliesTest(unittest.TestCase):
    def test_fixture_faces_merge_and_sort(self):
        with tempfile.TemporaryDirectory() as root:
            first, second = os.path.join(root, "first"), os.path.join(root, "second")
            os.mkdir(first)
            os.mkdir(second)
            make_fonts(first, FIRST)
            make_fonts(second, SECOND)
            dirs = ":".join([first, second, os.path.join(root, "absent")])
            with Headless("--test-commands", "--font-dirs=" + dirs) as h:
                families = h.call("font_list_families", timeout=60)["ok"]["families"]
        self.assertEqual(families, [
            {"name": "Alpha Sans", "cssName": "Alpha Sans", "monospaced": False},
            {"name": "arial", "cssName": "arial", "monospaced": False},
            {"name": "Beta Mono", "cssName": "Beta Mono", "monospaced": True},
            {"name": "Courier", "cssName": "Courier", "monospaced": False},
            {"name": "courier new", "cssName": "courier new", "monospaced": False},
            {"name": "アルファ", "cssName": "Alpha Sans", "monospaced": False},
        ])

    def test_machine_fonts_mark_dejavu_sans_mono(self):
        with tempfile.TemporaryDirectory() as home:
            with Headless(home=home) as h:
                families = h.call("font_list_families", timeout=120)["ok"]["families"]
        by_name = {f["name"]: f for f in families}
        self.assertTrue(by_name["DejaVu Sans Mono"]["monospaced"])
        self.assertFalse(by_name["DejaVu Sans"]["monospaced"])
        keys = [f["name"].lower().encode() for f in families]
        self.assertEqual(keys, sorted(keys))

    def test_fonts_in_the_xdg_data_folder_are_found_wherever_it_points(self):
        with tempfile.TemporaryDirectory() as home:
            # The driver points XDG_DATA_HOME at <home>/data, not ~/.local/share.
            fonts = os.path.join(home, "data", "fonts")
            os.makedirs(fonts)
            make_fonts(fonts, [{"path": "own.ttf", "families": [["Own Xdg Mono", "409"]],
                                "fixedPitch": True, "advances": EVEN}])
            with Headless(home=home) as h:
                families = h.call("font_list_families", timeout=120)["ok"]["families"]
        self.assertIn({"name": "Own Xdg Mono", "cssName": "Own Xdg Mono", "monospaced": True},
                      families)


if __name__ == "__main__":
    unittest.main()
