"""Local file commands through ombrel-headless in throw-away folders: listing rows, names
that are not UTF-8, links listed as links, the walk's depth, the delete of dangling links and
of root spellings, the copy onto the same file under another spelling, and the failures'
texts."""

import os
import stat
import tempfile
import unittest

from headless import Headless
from local_folder_case import LocalFolderCase


def os_error(number):
    return "%s (os error %d)" % (os.strerror(number), number)


class LocalFileCommands(LocalFolderCase):
    folder_prefix = "ombrel-local-"

    @classmethod
    def setUpClass(cls):
        cls.h = Headless()

    @classmethod
    def tearDownClass(cls):
        cls.h.__exit__()

    def test_list_rows_links_and_undecodable_names(self):
        os.mkdir(self.path("sub"))
        with open(self.path("sub", "inner"), "w") as f:
            f.write("x")
        with open(self.path("data.txt"), "w") as f:
            f.write("hello")
        os.chmod(self.path("data.txt"), 0o640)
        os.symlink("sub", self.path("link"))
        raw = os.path.join(os.fsencode(self.root), b"bad\xffname")
        open(raw, "w").close()

        rows = {row["name"]: row for row in self.ok("fs_list", {"path": self.root + "/"})}
        self.assertEqual(set(rows), {"sub", "data.txt", "link", "bad\ufffdname"})
        info = os.lstat(self.path("data.txt"))
        self.assertEqual(rows["data.txt"], {
            "name": "data.txt", "path": self.path("data.txt"), "kind": "file", "size": 5,
            "modified": int(info.st_mtime), "permissions": "rw-r-----",
            "owner": str(info.st_uid), "group": str(info.st_gid)})
        self.assertEqual(list(rows["data.txt"]), ["name", "path", "kind", "size", "modified",
                                                  "permissions", "owner", "group"])
        self.assertEqual(rows["link"]["kind"], "symlink")
        self.assertEqual(rows["link"]["size"], len("sub"))
        self.assertEqual(rows["sub"]["kind"], "dir")
        self.assertEqual(rows["bad\ufffdname"]["path"], self.path("bad\ufffdname"))

        self.assertEqual(self.ok("fs_list", {"path": self.path("sub")})[0]["path"],
                         self.path("sub", "inner"))
        os.mkdir(self.path("empty"))
        self.assertEqual(self.ok("fs_list", {"path": self.path("empty")}), [])
        self.assertEqual(self.failure("fs_list", {"path": self.path("data.txt")}),
                         "read_dir %s failed: %s" % (self.path("data.txt"), os_error(20)))

    def test_walk_depths_and_roots(self):
        os.makedirs(self.path("a", "b", "c"))
        for name in ("top", "a/one", "a/b/two", "a/b/c/three"):
            open(self.path(name), "w").close()
        os.symlink("a", self.path("dirlink"))

        def names(args):
            return sorted(row["name"] for row in self.ok("fs_walk", args))

        self.assertEqual(names({"root": self.root, "maxDepth": 0}), ["dirlink", "top"])
        self.assertEqual(names({"root": self.root, "maxDepth": 1}), ["dirlink", "one", "top"])
        self.assertEqual(names({"root": self.root}), ["dirlink", "one", "three", "top", "two"])
        self.assertEqual(names({"root": self.root, "maxDepth": None}), names({"root": self.root}))
        self.assertEqual(names({"root": self.path("missing")}), [])
        self.assertEqual(names({"root": self.path("top")}), [])
        rows = self.ok("fs_walk", {"root": self.root})
        self.assertEqual([r["kind"] for r in rows if r["name"] == "dirlink"], ["symlink"])

    def test_delete_trees_links_and_root_spellings(self):
        os.makedirs(self.path("tree", "deep"))
        open(self.path("tree", "deep", "f"), "w").close()
        os.mkdir(self.path("kept"))
        open(self.path("kept", "file"), "w").close()
        os.symlink(self.path("kept"), self.path("tree", "to-kept"))
        self.assertIsNone(self.ok("fs_delete", {"path": self.path("tree")}))
        self.assertFalse(os.path.lexists(self.path("tree")))
        self.assertTrue(os.path.exists(self.path("kept", "file")))

        os.symlink(self.path("nowhere"), self.path("dangling"))
        self.assertIsNone(self.ok("fs_delete", {"path": self.path("dangling")}))
        self.assertFalse(os.path.lexists(self.path("dangling")))
        self.assertIsNone(self.ok("fs_delete", {"path": self.path("never-there")}))

        # Refused before anything is touched: the guard resolves these to "/".
        os.symlink("/", self.path("to-root"))
        for spelling in ("/", "//", "/..", "/./", "/usr/..", self.path("to-root") + "/"):
            self.assertEqual(self.failure("fs_delete", {"path": spelling}),
                             "cannot operate on a filesystem root", spelling)
        self.assertIsNone(self.ok("fs_delete", {"path": self.path("to-root")}))
        self.assertFalse(os.path.lexists(self.path("to-root")))
        self.assertTrue(os.path.isdir("/usr"))

        os.makedirs(self.path("x", "y"))
        self.assertIsNone(self.ok("fs_delete", {"path": self.path("x", "y", "..")}))
        self.assertFalse(os.path.lexists(self.path("x")))

    def test_copy(self):
        src = self.path("src.txt")
        with open(src, "w") as f:
            f.write("content")
        os.chmod(src, 0o751)
        dest = self.path("new", "deeper", "dest.txt")
        self.assertIsNone(self.ok("fs_copy_file", {"src": src, "dest": dest}))
        with open(dest) as f:
            self.assertEqual(f.read(), "content")
        self.assertEqual(stat.S_IMODE(os.stat(dest).st_mode), 0o751)

        with open(dest, "w") as f:
            f.write("a much longer old content")
        self.ok("fs_copy_file", {"src": src, "dest": dest})
        with open(dest) as f:
            self.assertEqual(f.read(), "content")

        os.symlink(src, self.path("link-to-src"))
        os.link(src, self.path("hard-link"))
        same = "source and destination are the same path"
        for other in (self.root + "//src.txt", self.path("link-to-src"), self.path("hard-link"),
                      self.path("new", "..", "src.txt")):
            self.assertEqual(self.failure("fs_copy_file", {"src": src, "dest": other}), same)
        self.assertEqual(self.failure("fs_copy_file", {"src": "nope", "dest": "nope"}), same)
        with open(src) as f:
            self.assertEqual(f.read(), "content")

        self.ok("fs_copy_file", {"src": self.path("link-to-src"), "dest": self.path("via-link")})
        self.assertFalse(os.path.islink(self.path("via-link")))
        missing = self.path("missing")
        self.assertEqual(self.failure("fs_copy_file", {"src": missing, "dest": dest}),
                         "source does not exist: " + missing)
        self.assertEqual(
            self.failure("fs_copy_file", {"src": self.path("new"), "dest": self.path("d2")}),
            "copy %s \u2192 %s failed: the source path is neither a regular file nor a symlink "
            "to a regular file" % (self.path("new"), self.path("d2")))
        self.assertEqual(
            self.failure("fs_copy_file", {"src": src, "dest": self.path("src.txt", "x", "y")}),
            "create_dir_all(%s) failed: %s" % (self.path("src.txt", "x"), os_error(20)))

    def test_write_mkdir_rename(self):
        target = self.path("made", "note.txt")
        self.assertIsNone(self.ok("fs_write_text", {"path": target, "content": "h\u00e9llo"}))
        with open(target, "rb") as f:
            self.assertEqual(f.read(), "h\u00e9llo".encode())
        self.ok("fs_write_text", {"path": target, "content": ""})
        self.assertEqual(os.path.getsize(target), 0)
        self.assertEqual(self.failure("fs_write_text", {"path": "", "content": "x"}),
                         "write_text path is empty")
        self.assertEqual(self.failure("fs_write_text", {"path": self.path("made"), "content": "x"}),
                         "write %s failed: %s" % (self.path("made"), os_error(21)))

        self.assertIsNone(self.ok("fs_mkdir", {"path": self.path("m", "n")}))
        self.assertTrue(os.path.isdir(self.path("m", "n")))
        self.ok("fs_mkdir", {"path": self.path("m", "n")})
        self.ok("fs_mkdir", {"path": ""})
        self.ok("fs_ensure_dir", {"path": self.path("e", "f")})
        self.assertTrue(os.path.isdir(self.path("e", "f")))
        self.assertEqual(self.failure("fs_mkdir", {"path": target}),
                         "mkdir %s failed: %s" % (target, os_error(17)))
        self.assertEqual(self.failure("fs_ensure_dir", {"path": target + "/sub"}),
                         "create_dir_all(%s/sub) failed: %s" % (target, os_error(20)))
        self.assertEqual(self.failure("fs_ensure_dir", {"path": ""}), "ensure_dir path is empty")

        other = self.path("other.txt")
        with open(other, "w") as f:
            f.write("replaced")
        self.assertIsNone(self.ok("fs_rename", {"oldPath": other, "newPath": target}))
        with open(target) as f:
            self.assertEqual(f.read(), "replaced")
        self.assertEqual(self.failure("fs_rename", {"oldPath": other, "newPath": target}),
                         "rename %s -> %s failed: %s" % (other, target, os_error(2)))

    def test_home_downloads_drives(self):
        self.assertEqual(self.ok("fs_home"), self.h.home)
        self.assertEqual(self.ok("fs_default_download_dir"), os.path.join(self.h.home, "Downloads"))
        self.assertEqual(self.ok("fs_drives"), [])


if __name__ == "__main__":
    unittest.main()
