"""font_cache_status and font_cache_download through ombrel-headless, against an HTTPS peer
on 127.0.0.1 whose certificate comes from a throw-away CA."""

import hashlib
import json
import os
import sys
import tempfile
import unittest

from headless import Headless

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from https_peer import HttpsPeer  # noqa: E402


def fallback(detail):
    return {"code": "error.fallback", "detail": detail}


class FontCacheTest(unittest.TestCase):
    def setUp(self):
        self.peer = HttpsPeer()
        self.addCleanup(self.peer.close)
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.manifest = []
        self.content = {}

    def add_font(self, file, content, served=None, announce=True):
        """A manifest entry for `content`; the peer serves `served` (default: the content
        itself) at its URL, or nothing when `served` is False."""
        digest = hashlib.sha256(content).hexdigest()
        self.manifest.append({"file": file, "bytes": len(content), "sha256": digest})
        self.content[file] = content
        path = "/fonts/%s/%s" % (digest, file)
        if served is not False:
            self.peer.files[path] = content if served is None else served
        if not announce:
            self.peer.without_length.add(path)
        return path

    def start(self, *extra):
        manifest_path = os.path.join(self.tmp.name, "manifest.json")
        with open(manifest_path, "w") as f:
            json.dump(self.manifest, f)
        options = ["--test-commands", "--font-base-url=" + self.peer.base_url,
                   "--font-manifest=" + manifest_path, *extra]
        h = Headless(*options)
        self.addCleanup(h.__exit__)
        return h

    def trusting(self):
        return self.start("--font-ca-file=" + self.peer.ca_file)

    def cached_path(self, h, file):
        digest = hashlib.sha256(self.content[file]).hexdigest()
        return os.path.join(h.data_dir, "fonts", digest, file)

    def test_download_status_and_the_second_download_without_a_request(self):
        url = self.add_font("Good.woff2", os.urandom(70000))
        h = self.trusting()
        self.assertEqual(h.call("font_cache_status")["ok"], [])
        path = h.call("font_cache_download", {"file": "Good.woff2"}, timeout=60)["ok"]
        self.assertEqual(path, self.cached_path(h, "Good.woff2"))
        with open(path, "rb") as f:
            self.assertEqual(f.read(), self.content["Good.woff2"])
        self.assertEqual(h.call("font_cache_status")["ok"], [{"file": "Good.woff2", "path": path}])
        self.assertEqual(h.call("font_cache_download", {"file": "Good.woff2"}, timeout=60)["ok"], path)
        self.assertEqual(self.peer.request_count(url), 1)
        self.assertEqual(h.call("font_cache_download", {"file": "good.woff2"})["error"],
                         fallback("unknown font asset: good.woff2"))

        # One changed byte: no longer listed, and fetched again.
        with open(path, "r+b") as f:
            f.seek(100)
            f.write(bytes([self.content["Good.woff2"][100] ^ 0xFF]))
        self.assertEqual(h.call("font_cache_status")["ok"], [])
        self.assertEqual(h.call("font_cache_download", {"file": "Good.woff2"}, timeout=60)["ok"], path)
        self.assertEqual(self.peer.request_count(url), 2)
        self.assertEqual(h.call("font_cache_status")["ok"], [{"file": "Good.woff2", "path": path}])

    def test_bodies_that_do_not_match_the_manifest(self):
        body = os.urandom(5000)
        cases = [
            ("LongAnnounced.woff2", body + b"x", True, "font size mismatch: LongAnnounced.woff2"),
            ("ShortAnnounced.woff2", body[:-1], True, "font size mismatch: ShortAnnounced.woff2"),
            ("LongUnannounced.woff2", body + b"x", False, "font size exceeded: LongUnannounced.woff2"),
            ("ShortUnannounced.woff2", body[:-1], False, "font integrity check failed: ShortUnannounced.woff2"),
            ("Corrupt.woff2", bytes([body[0] ^ 1]) + body[1:], True, "font integrity check failed: Corrupt.woff2"),
        ]
        for file, served, announce, _ in cases:
            self.add_font(file, body, served=served, announce=announce)
        self.add_font("Missing.woff2", b"never served", served=False)
        h = self.trusting()
        for file, _, _, detail in cases:
            with self.subTest(file=file):
                self.assertEqual(h.call("font_cache_download", {"file": file}, timeout=60)["error"],
                                 fallback(detail))
        missing = h.call("font_cache_download", {"file": "Missing.woff2"}, timeout=60)["error"]
        self.assertIn("404", missing["detail"])
        self.assertFalse(os.path.exists(os.path.join(h.data_dir, "fonts")))

    def test_certificate_is_verified(self):
        self.add_font("Good.woff2", os.urandom(1000))
        h = self.start()
        error = h.call("font_cache_download", {"file": "Good.woff2"}, timeout=60)["error"]
        self.assertEqual(error["code"], "error.fallback")
        self.assertIn("certificate", error["detail"].lower())
        self.assertEqual(self.peer.requests, [])

    def test_concurrent_downloads_of_one_font_make_one_request(self):
        url = self.add_font("Shared.woff2", os.urandom(300000))
        h = self.trusting()
        first = h.send("font_cache_download", {"file": "Shared.woff2"})
        second = h.send("font_cache_download", {"file": "Shared.woff2"})
        replies = {}
        while len(replies) < 2:
            line = h.next_line(timeout=60)
            if line.get("id") in (first, second):
                replies[line["id"]] = line
        path = self.cached_path(h, "Shared.woff2")
        self.assertEqual(replies[first], {"id": first, "ok": path})
        self.assertEqual(replies[second], {"id": second, "ok": path})
        self.assertEqual(self.peer.request_count(url), 1)


if __name__ == "__main__":
    unittest.main()
