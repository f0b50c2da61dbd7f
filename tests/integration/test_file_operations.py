"""file_operation and file_operation_cancel through ombrel-headless: every action locally and
on a private sshd, their records and "file-operation://" events, targets inside sources,
links, a cancel during a large remote copy, and the root guard against an sshd whose SFTP
is chrooted into a scratch folder."""

import os
import shutil
import socket
import stat
import tempfile
import time
import unittest

from chrooted_sftp import assert_inside_the_jail, chrooted_sftp_peer
from connection_driver import Driver
from headless import Headless
from local_folder_case import LocalFolderCase
from remote_session_case import RemoteSessionCase

FALLBACK = "error.fallback: "


def os_error(number):
    return "%s (os error %d)" % (os.strerror(number), number)


def record(path, target, outcome, message=None):
    return {"path": path, "target": target, "outcome": outcome, "message": message}


def operation_events(driver, op_id):
    return [e["payload"] for e in driver.events if e["event"] == "file-operation://" + op_id]


def write(path, data=b""):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


class LocalFileOperations(LocalFolderCase):
    folder_prefix = "ombrel-fileop-"

    def setUp(self):
        super().setUp()
        self.h = Headless()
        self.addCleanup(self.h.__exit__, None, None, None)
        self.d = Driver(self.h)

    def op(self, action, paths, op_id="op", **fields):
        request = dict(fields, opId=op_id, action=action, paths=paths)
        reply = self.d.call("file_operation", {"request": request}, timeout=120)
        return reply.get("ok", reply.get("error"))

    def test_delete_copy_move_rename_and_their_records(self):
        p = self.path
        write(p("a", "f"), b"data")
        write(p("a", "sub", "g"), b"more")
        write(p("outside", "kept"))
        os.mkdir(p("dest"))

        self.assertEqual(self.op("copy", [p("a")], destination=p("dest")),
                         [record(p("a"), p("dest", "a"), "completed")])
        with open(p("dest", "a", "sub", "g"), "rb") as f:
            self.assertEqual(f.read(), b"more")
        os.symlink(p("outside"), p("outside", "link"))
        self.assertEqual(self.op("copy", [p("outside")], destination=p("dest")),
                         [record(p("outside"), p("dest", "outside"), "failed",
                                 FALLBACK + "symbolic links are not followed: " +
                                 p("outside", "link"))])
        os.unlink(p("outside", "link"))

        shutil.rmtree(p("dest", "a"))
        results = self.op("copy", [p("a"), p("a")], op_id="twice", destination=p("dest"))
        self.assertEqual(results, [record(p("a"), p("dest", "a"), "completed")])
        self.assertEqual(operation_events(self.d, "twice"), results)

        self.assertEqual(self.op("copy", [p("a")], destination=self.root),
                         [record(p("a"), p("a"), "failed", FALLBACK + os_error(17))])
        self.assertEqual(self.op("copy", [p("a")], destination=p("a", "sub")),
                         [record(p("a"), p("a", "sub", "a"), "failed",
                                 FALLBACK + "destination is inside source")])

        self.assertEqual(self.op("move", [p("a")], destination=p("dest")),
                         [record(p("a"), p("dest", "a"), "failed",
                                 FALLBACK + "destination already exists")])
        self.assertEqual(self.op("rename", [p("dest", "a")], names={p("dest", "a"): "b"}),
                         [record(p("dest", "a"), p("dest", "b"), "completed")])
        self.assertTrue(os.path.isfile(p("dest", "b", "f")))
        for names in ({p("dest", "b"): "x/y"}, {}, None):
            self.assertEqual(self.op("rename", [p("dest", "b")], names=names)[0]["message"],
                             FALLBACK + "rename requires a filename without path separators")

        self.assertEqual(self.op("delete", [p("dest"), p("missing")]), [
            record(p("dest"), None, "completed"),
            record(p("missing"), None, "failed", FALLBACK + os_error(2))])
        self.assertFalse(os.path.lexists(p("dest")))

        os.symlink(p("outside"), p("to-outside"))
        self.assertEqual(self.op("delete", [p("to-outside")])[0]["outcome"], "completed")
        self.assertTrue(os.path.exists(p("outside", "kept")))

    def test_request_checks_and_a_local_chmod(self):
        self.assertEqual(self.op("chmod", [self.root], mode=0o7777),
                         [record(self.root, None, "failed",
                                 FALLBACK + "operation requires a remote connection")])
        for mode in (4096, None):
            self.assertEqual(self.op("chmod", [self.root], mode=mode),
                             {"code": "error.fallback",
                              "detail": "permissions must be between 0000 and 7777"})
        self.assertEqual(self.op("shred", [self.root]),
                         {"code": "error.fallback", "detail": "unsupported file operation"})
        self.assertEqual(self.op("delete", []), [])
        bad = self.d.call("file_operation", {"request": {"opId": "x", "action": "delete",
                                                         "paths": [], "recursive": None}})
        self.assertIsInstance(bad["error"], str)
        self.assertEqual(self.d.call("file_operation_cancel", {"opId": "nothing"})["ok"], None)

    def test_a_move_across_file_systems_is_refused_not_copied(self):
        if not os.path.isdir("/dev/shm") or os.stat("/dev/shm").st_dev == os.stat(self.root).st_dev:
            self.skipTest("/dev/shm is not another file system here")
        shm = tempfile.mkdtemp(prefix="ombrel-fileop-", dir="/dev/shm")
        self.addCleanup(shutil.rmtree, shm, True)
        write(self.path("f"), b"x")
        self.assertEqual(self.op("move", [self.path("f")], destination=shm),
                         [record(self.path("f"), os.path.join(shm, "f"), "failed",
                                 FALLBACK + os_error(18))])
        self.assertTrue(os.path.isfile(self.path("f")))
        self.assertFalse(os.path.lexists(os.path.join(shm, "f")))


class RemoteFileOperations(RemoteSessionCase):
    folder_prefix = "ombrel-fileop-remote-"

    def op(self, action, paths, op_id="op", **fields):
        request = dict(fields, opId=op_id, sessionId=self.sid, action=action, paths=paths)
        reply = self.d.call("file_operation", {"request": request}, timeout=120)
        return reply.get("ok", reply.get("error"))

    def test_every_action_on_the_host(self):
        r = self.root
        write(r + "/a/f", b"data")
        write(r + "/a/sub/g", b"more")
        write(r + "/outside/kept")
        os.mkdir(r + "/ab")

        for destination, target in ((r, r + "/a"), (r + "/a", r + "/a/a"),
                                    (r + "/a/sub", r + "/a/sub/a")):
            self.assertEqual(self.op("copy", [r + "/a"], destination=destination),
                             [record(r + "/a", target, "failed",
                                     FALLBACK + "destination is inside source")])
        self.assertEqual(self.op("copy", [r + "/a"], destination=r + "/ab"),
                         [record(r + "/a", r + "/ab/a", "completed")])
        with open(r + "/ab/a/sub/g", "rb") as f:
            self.assertEqual(f.read(), b"more")
        self.assertEqual(self.op("copy", [r + "/a"], destination=r + "/ab")[0]["message"],
                         FALLBACK + "destination already exists")

        os.symlink(r + "/outside", r + "/a/link")
        results = self.op("copy", [r + "/a"], destination=r + "/outside")
        self.assertEqual(results, [record(r + "/a", r + "/outside/a", "failed",
                                          FALLBACK + "symbolic links are not followed: " +
                                          r + "/a/link")])

        self.assertEqual(self.op("chmod", [r + "/a"], mode=0o700, recursive=True), [
            record(r + "/a", None, "completed"),
            record(r + "/a/link", None, "skipped", "symbolic links are not followed")])
        for entry in ("/a", "/a/f", "/a/sub", "/a/sub/g"):
            self.assertEqual(stat.S_IMODE(os.lstat(r + entry).st_mode), 0o700, entry)
        self.assertEqual(stat.S_IMODE(os.stat(r + "/outside").st_mode) & 0o777 != 0o700, True)
        self.assertEqual(self.op("chmod", [r + "/a"], mode=0o755),
                         [record(r + "/a", None, "completed")])
        self.assertEqual(stat.S_IMODE(os.stat(r + "/a").st_mode), 0o755)
        self.assertEqual(stat.S_IMODE(os.stat(r + "/a/f").st_mode), 0o700)
        self.assertEqual(self.op("chmod", [r + "/missing"], op_id="cm", mode=0o755), [
            record(r + "/missing", None, "failed",
                   FALLBACK + "some permissions could not be changed; see path results"),
            record(r + "/missing", None, "failed", "No such file: No such file")])
        self.assertEqual(operation_events(self.d, "cm"),
                         [record(r + "/missing", None, "failed", "No such file: No such file")])

        # The copy stopped by the link left the folders it had made.
        self.assertTrue(os.path.isdir(r + "/outside/a"))
        os.mkdir(r + "/moved")
        self.assertEqual(self.op("move", [r + "/ab/a"], destination=r + "/moved"),
                         [record(r + "/ab/a", r + "/moved/a", "completed")])
        self.assertEqual(self.op("rename", [r + "/moved/a"], names={r + "/moved/a": "b"}),
                         [record(r + "/moved/a", r + "/moved/b", "completed")])
        self.assertTrue(os.path.isfile(r + "/moved/b/sub/g"))
        self.assertEqual(self.op("move", [r + "/moved/b"], destination=r + "/moved/b/sub"),
                         [record(r + "/moved/b", r + "/moved/b/sub/b", "failed",
                                 FALLBACK + "destination is inside source")])

        self.assertEqual(self.op("delete", [r + "/a", r + "/missing"]), [
            record(r + "/a", None, "completed"),
            record(r + "/missing", None, "failed", FALLBACK + "No such file: No such file")])
        self.assertFalse(os.path.lexists(r + "/a"))
        self.assertTrue(os.path.isfile(r + "/outside/kept"))
        for root in ("/", "//", "\\", ""):
            self.assertEqual(self.op("delete", [root]),
                             [record(root, None, "failed",
                                     FALLBACK + "cannot operate on a filesystem root")])

    def test_a_socket_in_a_folder_is_a_file_to_chmod_not_a_folder_to_enter(self):
        # A socket's type bits (0140000) share the folder bit (0040000).
        os.mkdir(self.root + "/s")
        listener = socket.socket(socket.AF_UNIX)
        self.addCleanup(listener.close)
        listener.bind(self.root + "/s/sock")
        self.assertEqual(self.op("chmod", [self.root + "/s"], mode=0o700, recursive=True),
                         [record(self.root + "/s", None, "completed")])
        self.assertEqual(stat.S_IMODE(os.lstat(self.root + "/s/sock").st_mode), 0o700)

    def test_a_cancel_during_a_large_copy_removes_the_partial_file(self):
        r = self.root
        os.mkdir(r + "/dest")
        with open(r + "/big", "wb") as f:
            f.truncate(1 << 30)
        request = {"opId": "big", "sessionId": self.sid, "action": "copy",
                   "paths": [r + "/big", r + "/other"], "destination": r + "/dest"}
        sent = self.d.send("file_operation", {"request": request})
        deadline = time.monotonic() + 60
        while not (os.path.exists(r + "/dest/big") and os.path.getsize(r + "/dest/big") > 0):
            self.assertLess(time.monotonic(), deadline, "the copy never started")
            time.sleep(0.01)
        self.d.send("file_operation_cancel", {"opId": "big"})
        results = self.d.reply(sent, timeout=120)["ok"]
        self.assertEqual([(x["path"], x["outcome"]) for x in results],
                         [(r + "/big", "cancelled"), (r + "/other", "skipped")])
        self.assertEqual(results[1]["message"], "operation cancelled")
        self.assertFalse(os.path.lexists(r + "/dest/big"))
        self.assertEqual(len(operation_events(self.d, "big")), 1)


class ChrootedRootGuard(unittest.TestCase):
    """Deleting "/.." or "/./" through an SFTP server chrooted to a scratch folder: the
    spelling test lets them through, the server's REALPATH names "/"."""

    def test_spellings_of_the_root_are_refused_and_the_scratch_stays(self):
        jail, peer = chrooted_sftp_peer(self)
        write(os.path.join(jail, "scratch", "kept"), b"x")
        with Headless() as h:
            d = Driver(h)
            sid = d.file_session(peer.host_profile("jail"))
            assert_inside_the_jail(self, d, sid, ["scratch"])
            for spelling in ("/..", "/./", "//", "/scratch/..", "/scratch/../."):
                request = {"opId": "root", "sessionId": sid, "action": "delete",
                           "paths": [spelling]}
                reply = d.call("file_operation", {"request": request}, timeout=60)
                self.assertEqual(reply["ok"], [record(spelling, None, "failed",
                                                      FALLBACK + "cannot operate on a filesystem root")])
        self.assertTrue(os.path.isfile(os.path.join(jail, "scratch", "kept")))
