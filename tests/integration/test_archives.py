"""Archives through ombrel-headless in throw-away folders: the suffix table, unsupported
names, the archiver's failures as results and as progress events, cancelling a long
extraction, names that look like options, members that try to leave the destination, and
the tool probe with a PATH that lacks zip."""

import io
import lzma
import os
import shutil
import tarfile
import tempfile
import time
import unittest
import zipfile

from headless import Headless


def tar_with(path, mode, members):
    """members: (name, bytes) for files, (name, None, target) for symbolic links."""
    with tarfile.open(path, mode) as archive:
        for member in members:
            info = tarfile.TarInfo(member[0])
            if len(member) == 3:
                info.type = tarfile.SYMTYPE
                info.linkname = member[2]
                archive.addfile(info)
            else:
                info.size = len(member[1])
                archive.addfile(info, io.BytesIO(member[1]))


def large_tar_xz(path, size=1 << 30):
    """One member of `size` zero bytes; xz streams may be concatenated, so the body is one
    compressed block repeated rather than compressed whole."""
    chunk = 8 << 20
    info = tarfile.TarInfo("zeros")
    info.size = size
    with open(path, "wb") as out:
        out.write(lzma.compress(info.tobuf(format=tarfile.GNU_FORMAT), preset=0))
        block = lzma.compress(bytes(chunk), preset=0)
        for _ in range(size // chunk):
            out.write(block)
        out.write(lzma.compress(bytes(1024), preset=0))


class ArchiveTest(unittest.TestCase):
    headless_env = None

    @classmethod
    def setUpClass(cls):
        cls.h = Headless(env=cls.headless_env)

    @classmethod
    def tearDownClass(cls):
        cls.h.__exit__()

    def setUp(self):
        tmp = tempfile.TemporaryDirectory(prefix="ombrel-archive-")
        self.addCleanup(tmp.cleanup)
        self.root = tmp.name
        self.op = 0

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def call(self, cmd, args, timeout=60):
        return self.h.call(cmd, args, timeout=timeout)

    def ok(self, cmd, args, timeout=60):
        reply = self.call(cmd, args, timeout)
        self.assertIn("ok", reply, reply)
        return reply["ok"]

    def with_progress(self, cmd, args, timeout=60, during=None):
        """Runs a progress variant; returns the events of its opId and the reply."""
        self.op += 1
        op_id = "op-%d" % self.op
        request = self.h.send(cmd, dict(args, opId=op_id))
        events, reply = [], None
        deadline = time.monotonic() + timeout
        while reply is None or not (events and events[-1].get("done")):
            line = self.h.next_line(max(0.1, deadline - time.monotonic()))
            if line.get("event") == "fs-progress://" + op_id:
                events.append(line["payload"])
                if during and line["payload"]["stage"] == "working":
                    during(op_id)
            elif line.get("id") == request:
                reply = line
        self.assertEqual(reply, {"id": request, "ok": None})
        return events


class Archives(ArchiveTest):
    def test_every_suffix_extracts_with_its_flag(self):
        members = [("dir/a.txt", b"alpha"), ("b.txt", b"beta")]
        cases = [("Backup.TAR.GZ", "w:gz", "-xzf"), ("x.tgz", "w:gz", "-xzf"),
                 ("x.tar", "w", "-xf"), ("x.tar.bz2", "w:bz2", "-xjf"), ("x.tbz", "w:bz2", "-xjf"),
                 ("x.TBZ2", "w:bz2", "-xjf"), ("x.tar.xz", "w:xz", "-xJf"), ("x.txz", "w:xz", "-xJf")]
        for name, mode, flag in cases:
            with self.subTest(name=name):
                tar_with(self.path(name), mode, members)
                dest = self.path("out-" + name, "nested")
                result = self.ok("local_extract", {"archivePath": self.path(name), "destDir": dest})
                self.assertEqual(result, {"stdout": "", "stderr": "", "exitCode": 0,
                                          "archiveKind": flag})
                with open(os.path.join(dest, "dir", "a.txt"), "rb") as f:
                    self.assertEqual(f.read(), b"alpha")
        with zipfile.ZipFile(self.path("Z.ZIP"), "w") as z:
            z.writestr("z/in.txt", "zipped")
        result = self.ok("local_extract", {"archivePath": self.path("Z.ZIP"),
                                           "destDir": self.path("zout")})
        self.assertEqual((result["exitCode"], result["archiveKind"]), (0, "-o"))
        with open(self.path("zout", "z", "in.txt")) as f:
            self.assertEqual(f.read(), "zipped")

    def test_unsupported_names_and_formats(self):
        rar = self.path("Data.RAR")
        reply = self.call("local_extract", {"archivePath": rar, "destDir": self.path("d")})
        self.assertEqual(reply["error"], {"code": "archive.unsupported_format", "detail": "data.rar"})
        events = self.with_progress("local_extract_with_progress",
                                    {"archivePath": rar, "destDir": self.path("d")})
        self.assertEqual(events, [{"completed": 0, "total": 0, "currentPath": rar,
                                   "stage": "finalizing", "done": True,
                                   "error": "archive.unsupported_format: " + rar}])
        self.assertFalse(os.path.exists(self.path("d")))

        os.mkdir(self.path("src"))
        for req, code, detail in [
                ({"srcPath": self.path("src"), "format": "TAR.GZ"}, "archive.unsupported_format",
                 "TAR.GZ"),
                ({"srcPath": "/", "format": "zip"}, "archive.source_filename_unparseable", None),
                ({"srcPath": self.path("gone"), "format": "zip"}, "archive.source_path_missing",
                 self.path("gone"))]:
            req = dict(req, archivePath=self.path("a.zip"), ignored=1)
            error = self.call("local_compress", {"req": req})["error"]
            self.assertEqual((error["code"], error.get("detail")), (code, detail))
            events = self.with_progress("local_compress_with_progress", req)
            self.assertEqual(len(events), 1)
            self.assertEqual(events[0]["error"], code + (": " + detail if detail else ""))
            self.assertEqual(events[0]["currentPath"], req["srcPath"])
        reply = self.call("local_compress", {"req": {"srcPath": "x", "format": "zip"}})
        self.assertIn("archivePath", reply["error"])

    def test_compress_round_trip_with_progress(self):
        os.makedirs(self.path("home", "docs", "sub"))
        with open(self.path("home", "docs", "sub", "f.txt"), "w") as f:
            f.write("doc")
        for fmt, archive in (("zip", "docs.zip"), ("tar.gz", "docs.tar.gz")):
            with self.subTest(fmt=fmt):
                # A relative archive path is taken in the source's folder.
                result = self.ok("local_compress", {"req": {
                    "srcPath": self.path("home", "docs") + "/", "archivePath": archive,
                    "format": fmt}})
                self.assertEqual((result["exitCode"], result["archiveKind"]), (0, fmt))
                packed = self.path("home", archive)
                events = self.with_progress("local_extract_with_progress", {
                    "archivePath": packed, "destDir": self.path("back-" + fmt)})
                self.assertEqual([e["stage"] for e in events], ["working", "finalizing"])
                self.assertEqual(events[-1], {"completed": 0, "total": 0, "currentPath": packed,
                                              "stage": "finalizing", "done": True})
                with open(self.path("back-" + fmt, "docs", "sub", "f.txt")) as f:
                    self.assertEqual(f.read(), "doc")
        events = self.with_progress("local_compress_with_progress", {
            "srcPath": self.path("home", "docs"), "archivePath": self.path("p.tar.gz"),
            "format": "tar.gz"})
        self.assertEqual(events[0]["stage"], "working")
        self.assertNotIn("error", events[-1])
        with tarfile.open(self.path("p.tar.gz")) as t:
            self.assertIn("docs/sub/f.txt", t.getnames())

    def test_names_that_look_like_options(self):
        for name, fmt in (("--version", "tar.gz"), ("-v", "zip"), ("-r", "tar.gz")):
            with self.subTest(name=name):
                folder = self.path("opts-" + fmt + name)
                os.makedirs(os.path.join(folder, name))
                with open(os.path.join(folder, name, "in.txt"), "w") as f:
                    f.write(name)
                archive = "-packed." + fmt
                result = self.ok("local_compress", {"req": {
                    "srcPath": os.path.join(folder, name), "archivePath": archive,
                    "format": fmt}})
                self.assertEqual(result["exitCode"], 0, result)
                packed = os.path.join(folder, archive)
                dest = os.path.join(folder, "-out")
                result = self.ok("local_extract", {"archivePath": packed, "destDir": dest})
                self.assertEqual(result["exitCode"], 0, result)
                with open(os.path.join(dest, name, "in.txt")) as f:
                    self.assertEqual(f.read(), name)

    def test_members_stay_inside_the_destination(self):
        outside = self.path("outside")
        os.mkdir(outside)
        absolute = os.path.join(outside, "absolute.txt")
        tar_with(self.path("evil.tar"), "w", [
            ("../escape.txt", b"x"), (absolute, b"x"), ("link", None, outside),
            ("link/through-link.txt", b"x"), ("a/../../dotdot.txt", b"x")])
        with zipfile.ZipFile(self.path("evil.zip"), "w") as z:
            z.writestr("../escape.txt", "x")
            z.writestr(absolute, "x")
            z.writestr("ok.txt", "fine")
        for archive in ("evil.tar", "evil.zip"):
            with self.subTest(archive=archive):
                dest = self.path("dest-" + archive, "inner")
                self.ok("local_extract", {"archivePath": self.path(archive), "destDir": dest})
                self.assertEqual(os.listdir(outside), [])
                self.assertFalse(os.path.exists(self.path("dest-" + archive, "escape.txt")))
        self.assertEqual(set(os.listdir(self.root)), {"outside", "evil.tar", "evil.zip",
                                                      "dest-evil.tar", "dest-evil.zip"})
        with open(self.path("dest-evil.zip", "inner", "ok.txt")) as f:
            self.assertEqual(f.read(), "fine")

    def test_failing_archiver_as_result_and_event(self):
        with open(self.path("broken.tar"), "wb") as f:
            f.write(b"not a tar archive at all" * 100)
        result = self.ok("local_extract", {"archivePath": self.path("broken.tar"),
                                           "destDir": self.path("b")})
        self.assertEqual(result["exitCode"], 2)
        self.assertIn("tar", result["stderr"])
        events = self.with_progress("local_extract_with_progress", {
            "archivePath": self.path("broken.tar"), "destDir": self.path("b")})
        self.assertEqual(events[-1]["error"], result["stderr"])

    def test_cancel_kills_a_long_extraction(self):
        large_tar_xz(self.path("big.tar.xz"))
        cancelled_at = []

        def cancel(_op_id):
            time.sleep(0.3)
            cancelled_at.append(time.monotonic())
            self.h.send("fsop_cancel", {"opId": _op_id})

        events = self.with_progress("local_extract_with_progress", {
            "archivePath": self.path("big.tar.xz"), "destDir": self.path("big")}, during=cancel)
        latency = time.monotonic() - cancelled_at[0]
        self.assertEqual(events[-1], {"completed": 0, "total": 0,
                                      "currentPath": self.path("big.tar.xz"),
                                      "stage": "finalizing", "done": True, "cancelled": True})
        # Killed, not finished: the member is short of its size, or not begun at all when
        # xz was still starting on a loaded machine.
        member = self.path("big", "zeros")
        self.assertLess(os.path.getsize(member) if os.path.exists(member) else 0, 1 << 30)
        print("cancel answered after %.0f ms" % (latency * 1000))


class FakeArchivers(ArchiveTest):
    """A PATH holding a tar that prints nothing and exits 2, the real unzip, and no zip."""

    @classmethod
    def setUpClass(cls):
        cls.bin = tempfile.mkdtemp(prefix="ombrel-bin-")
        with open(os.path.join(cls.bin, "tar"), "w") as f:
            f.write("#!/bin/sh\nexit 2\n")
        os.chmod(os.path.join(cls.bin, "tar"), 0o755)
        os.symlink(shutil.which("unzip"), os.path.join(cls.bin, "unzip"))
        cls.headless_env = {"PATH": cls.bin}
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        shutil.rmtree(cls.bin)

    def test_tool_status_and_blank_failure(self):
        self.assertEqual(self.ok("local_archive_tool_status", None),
                         {"tar": False, "unzip": True, "zip": False})
        open(self.path("a.tgz"), "w").close()
        result = self.ok("local_extract", {"archivePath": self.path("a.tgz"),
                                           "destDir": self.path("d")})
        self.assertEqual(result, {"stdout": "", "stderr": "", "exitCode": 2, "archiveKind": "-xzf"})
        events = self.with_progress("local_extract_with_progress", {
            "archivePath": self.path("a.tgz"), "destDir": self.path("d")})
        self.assertEqual(events[-1]["error"], "exit code 2")
        events = self.with_progress("local_compress_with_progress", {
            "srcPath": self.path("d"), "archivePath": self.path("d.zip"), "format": "zip"})
        self.assertEqual(events[-1]["error"],
                         "archive.command_failed: zip: No such file or directory (os error 2)")


if __name__ == "__main__":
    unittest.main()
