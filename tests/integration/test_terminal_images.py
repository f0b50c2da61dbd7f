"""copy_terminal_image and save_terminal_image through ombrel-headless: the bounds checked on
the raw bytes, the decoder's verdict, and the file written byte for byte."""

import os
import struct
import tempfile
import unittest
import zlib

from headless import Headless

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(width, height, extra=b""):
    """An RGBA PNG of the given size, every pixel the same."""
    rows = b"".join(b"\x00" + b"\x10\x20\x30\xff" * width for _ in range(height))
    return (SIGNATURE + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) + extra
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def with_size(data, width, height):
    """The same bytes with other IHDR dimensions (and so a wrong IHDR checksum)."""
    return data[:16] + struct.pack(">II", width, height) + data[24:]


def fallback(detail):
    return {"code": "error.fallback", "detail": detail}


class TerminalImageTest(unittest.TestCase):
    def setUp(self):
        self.h = Headless()
        self.addCleanup(self.h.__exit__)
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def save(self, data, name="shot.png"):
        path = os.path.join(self.dir.name, name)
        return path, self.h.call("save_terminal_image", {"path": path, "png": list(data)}, timeout=60)

    def test_bounds_come_before_decoding(self):
        good = png(3, 2)
        cases = [
            (good[:23], "Invalid image"),
            (b"GIF89a" + good[6:], "Invalid image"),
            (with_size(good[:24], 0, 2), "Image dimensions exceed the limit"),
            (with_size(good, 4097, 4096), "Image dimensions exceed the limit"),
        ]
        for data, detail in cases:
            with self.subTest(detail=detail, size=len(data)):
                path, reply = self.save(data)
                self.assertEqual(reply["error"], fallback(detail))
                self.assertFalse(os.path.exists(path))

    def test_decoder_text_for_images_within_the_bounds(self):
        # 4096 x 4096 passes the bounds: what stops it is the header's checksum.
        for data in (with_size(png(3, 2), 4096, 4096), png(3, 2)[:-20] + b"\x00" * 20):
            _, reply = self.save(data)
            detail = reply["error"]["detail"]
            self.assertNotIn(detail, ("Invalid image", "Image dimensions exceed the limit"))
            self.assertTrue(detail)

    def test_saved_file_is_the_bytes_sent(self):
        data = png(5, 4, extra=chunk(b"tEXt", b"Comment\x00kept as sent"))
        path, reply = self.save(data)
        self.assertIsNone(reply["ok"])
        with open(path, "rb") as f:
            self.assertEqual(f.read(), data)
        with open(path, "wb") as f:
            f.write(b"older and longer content " * 100)
        self.assertIsNone(self.save(data)[1]["ok"])
        with open(path, "rb") as f:
            self.assertEqual(f.read(), data)

    def test_missing_folder_gives_the_system_text(self):
        _, reply = self.save(png(1, 1), name="absent/shot.png")
        self.assertEqual(reply["error"], fallback("No such file or directory"))

    def test_copy_without_a_window_system(self):
        reply = self.h.call("copy_terminal_image", {"png": list(png(2, 2))}, timeout=60)
        self.assertEqual(reply["error"], fallback("no clipboard: this process has no window system"))
        self.assertEqual(self.h.call("copy_terminal_image", {"png": [1, 2, 3]})["error"],
                         fallback("Invalid image"))


if __name__ == "__main__":
    unittest.main()
