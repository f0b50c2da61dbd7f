"""sftp_compare and sftp_compare_progress through ombrel-headless on a private sshd, whose
SFTP subsystem serves the remote side: the rows of two prepared trees, exclusions recorded
once per side, names never synced recorded with their reason, progress events of the local
then the remote scan, root refusals, request refusals in their order, a busy id, and
cancels of a running scan and of a comparison waiting for an overlapping scope."""

import os
import queue
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from connection_driver import Driver
from headless import Headless
from sshd_peer import SharedSshdTest
from tree_files import T0, write
from throwaway_user import ThrowawayUser



class FolderCompareTest(SharedSshdTest):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="ombrel-compare-")
        self.addCleanup(shutil.rmtree, self.root, True)
        # Long reply limits: one test stops the server on purpose.
        self.h = Headless("--test-commands", "--time-scale=6", "--host-monitor=off", stderr_path=os.environ.get("SYNC_ERR"))
        self.addCleanup(self.h.__exit__, None, None, None)
        self.d = Driver(self.h)
        self.sid = self.d.file_session(self.peer.host_profile("web1"))
        self.local = os.path.join(self.root, "local")
        self.remote = os.path.join(self.root, "remote")
        os.makedirs(self.local)
        os.makedirs(self.remote)

    def request(self, op_id="cmp", **overrides):
        request = {"opId": op_id, "sessionId": self.sid, "localPath": self.local,
                   "remotePath": self.remote, "direction": "upload", "excludes": [],
                   "mirror": False, "presentation": {}}
        request.update(overrides)
        return request

    def compare(self, cmd="sftp_compare", **overrides):
        reply = self.d.call(cmd, {"request": self.request(**overrides)}, timeout=120)
        return {k: v for k, v in reply.items() if k != "id"}

    def progress(self, op_id):
        return [e["payload"] for e in self.d.events
                if e["event"] == "sync://progress" and e["payload"]["opId"] == op_id]

    def prepare_trees(self):
        L, R = self.local, self.remote
        write(L + "/new.txt", b"12345")
        write(L + "/same.txt", b"abc")
        write(R + "/same.txt", b"abc", mtime=T0)
        os.utime(L + "/same.txt", ns=(T0 * 10**9 + 900_000_000,) * 2)  # same whole second
        write(L + "/diff.txt", b"longer")
        write(R + "/diff.txt", b"short")
        write(L + "/newdir/inner.txt", b"in")
        write(R + "/gone.txt", b"gone!")
        os.mkdir(L + "/clash")
        write(R + "/clash", b"file")
        os.symlink("same.txt", L + "/link")
        for side in (L, R):
            write(side + "/build/out.o", b"obj")
            write(side + "/sub/build/deep.o", b"obj")

    def local_walk_order(self, excluded):
        """Local paths in the order the scan finishes them: one at a time from a stack, a
        folder's names pushed in the order the system lists them."""
        order, stack = [], [""]
        while stack:
            path = stack.pop()
            order.append(path)
            full = os.path.join(self.local, path)
            if path in excluded or os.path.islink(full) or not os.path.isdir(full):
                continue
            stack.extend(path + "/" + name if path else name for name in os.listdir(full))
        return order

    def test_rows_exclusions_and_the_progress_of_both_scans(self):
        self.prepare_trees()
        reply = self.compare("sftp_compare_progress", op_id="p1", mirror=True,
                             excludes=["# objects", "build/"])
        self.assertIn("ok", reply, reply)
        rows = {c["path"]: (c["action"], c["size"], c["directory"])
                for c in reply["ok"]["changes"]}
        self.assertEqual(rows, {
            "clash": ("blocked", 0, True),
            "diff.txt": ("changed", 6, False),
            "gone.txt": ("delete", 5, False),
            "link": ("skipped", len("same.txt"), False),
            "new.txt": ("new", 5, False),
            "newdir": ("mkdir", 0, True),
            "newdir/inner.txt": ("new", 2, False),
            "same.txt": ("unchanged", 3, False),
            "sub": ("unchanged", 0, True),
        })
        self.assertEqual([c["path"] for c in reply["ok"]["changes"]], sorted(rows))
        # Local records in the order the walk finished them, then the remote ones by path.
        excluded = {"target": None, "outcome": "skipped", "message": "excluded by rule"}
        skipped = reply["ok"]["skipped"]
        self.assertEqual(sorted(skipped[:3], key=lambda r: r["path"]), [
            dict(excluded, path="build"),
            {"path": "link", "target": None, "outcome": "skipped",
             "message": "unsupported type or symbolic link; never followed"},
            dict(excluded, path="sub/build")])
        walked = [p for p in self.local_walk_order({"build", "sub/build"})
                  if p in ("build", "link", "sub/build")]
        self.assertEqual([r["path"] for r in skipped[:3]], walked)
        self.assertEqual(skipped[3:], [dict(excluded, path="build"),
                                       dict(excluded, path="sub/build")])
        self.assertEqual(len(reply["ok"]["planId"]), 36)

        events = self.progress("p1")
        self.assertTrue(all(e["phase"] == "scan" for e in events), events)
        sides = [e["side"] for e in events]
        self.assertEqual(sides, sorted(sides, key=["local", "remote"].index), sides)
        local = [e for e in events if e["side"] == "local"]
        remote = [e for e in events if e["side"] == "remote"]
        # The start and the end of each scan; the end with the full count and an empty path.
        self.assertEqual((local[0]["scanned"], local[0]["path"]), (0, ""))
        self.assertEqual((local[-1]["scanned"], local[-1]["path"]), (8, ""))
        self.assertEqual((remote[0]["scanned"], remote[0]["path"]), (0, ""))
        self.assertEqual((remote[-1]["scanned"], remote[-1]["path"]), (5, ""))

        # The silent command emits nothing; every comparison gets a plan of its own. As a
        # download without mirror the remote-only file is new and the local-only ones stay.
        again = self.compare(op_id="s1", direction="download", excludes=["build/"])
        self.assertEqual(self.progress("s1"), [])
        self.assertNotEqual(again["ok"]["planId"], reply["ok"]["planId"])
        rows = {c["path"]: c["action"] for c in again["ok"]["changes"]}
        self.assertEqual((rows["gone.txt"], rows["new.txt"], rows["clash"], rows["link"]),
                         ("new", "skipped", "blocked", "skipped"))

    def test_roots_that_are_not_real_folders(self):
        write(self.root + "/a-file", b"x")
        os.symlink(self.remote, self.root + "/a-link")
        cases = [
            ({"remotePath": self.root + "/a-link"},
             {"code": "error.fallback", "detail": "sync root must be a real directory"}),
            ({"remotePath": self.root + "/a-file"},
             {"code": "error.fallback", "detail": "sync root must be a directory"}),
            ({"remotePath": self.root + "/none"},
             {"code": "sftp.sync_path_missing", "detail": self.root + "/none"}),
            ({"localPath": self.root + "/a-file"},
             {"code": "error.fallback",
              "detail": self.root + "/a-file/: Not a directory (os error 20)"}),
        ]
        for overrides, error in cases:
            self.assertEqual(self.compare(**overrides), {"error": error}, overrides)
        # A local root that links to a folder is read through the link.
        write(self.remote + "/f", b"1")
        linked = self.compare(localPath=self.root + "/a-link")
        self.assertEqual([c["action"] for c in linked["ok"]["changes"]], ["unchanged"])

    def test_names_that_cannot_be_synced_are_listed_with_their_reason(self):
        L, R = os.fsencode(self.local), os.fsencode(self.remote)
        for side in (L, R):
            write(side + b"/sub/ok.txt")
            write(side + b"/skip\xff.tmp")  # excluded before its name is judged
        write(L + b"/back\\slash.txt")
        write(L + b"/sub/caf\xe9.txt")
        write(R + b"/r\\name")
        write(R + b"/sub/na\xefve/inner.txt")  # a folder the scan never enters
        write(R + b"/cache\xff/x")  # excluded as the folder it is
        write(R + b"/linked\xff/y")
        os.symlink(b"linked\xff", R + b"/sub/odd\xfflink")
        reply = self.compare("sftp_compare_progress", op_id="names", mirror=True,
                             excludes=["*.tmp", "cache*/"])
        self.assertIn("ok", reply, reply)
        self.assertEqual([(c["path"], c["action"]) for c in reply["ok"]["changes"]],
                         [("sub", "unchanged"), ("sub/ok.txt", "unchanged")])

        def record(path, message):
            return {"path": path, "target": None, "outcome": "skipped", "message": message}
        backslash = "name contains a backslash; never synced"
        not_utf8 = "name is not valid UTF-8; never synced"
        excluded = "excluded by rule"
        skipped = reply["ok"]["skipped"]
        # Local records in walk order, then the remote ones by path; raw bytes escaped.
        self.assertCountEqual(skipped[:3], [record("back\\slash.txt", backslash),
                                            record("skip\\xFF.tmp", excluded),
                                            record("sub/caf\\xE9.txt", not_utf8)])
        self.assertEqual(skipped[3:], [record("cache\\xFF", excluded),
                                       record("linked\\xFF", not_utf8),
                                       record("r\\name", backslash),
                                       record("skip\\xFF.tmp", excluded),
                                       record("sub/na\\xEFve", not_utf8),
                                       record("sub/odd\\xFFlink", not_utf8)])
        # Progress names what was scanned without failing on the bytes.
        self.assertTrue(self.progress("names"))

    @unittest.skipUnless(os.geteuid() == 0, "a throw-away user needs root")
    def test_a_remote_folder_the_login_may_not_read(self):
        with ThrowawayUser() as user:
            host = user.quick_host(self.peer, "quick-pw", "quick-pw:password")
            self.assertIn("ok", self.d.call("connection_quick_secret",
                                            {"id": "quick-pw:password", "secret": user.password}))
            sid = self.d.file_session(host)
            remote = os.path.join(user.home, "remote")
            write(remote + "/open/a.txt")
            write(remote + "/closed/b.txt")
            subprocess.run(["chown", "-R", user.name, remote], check=True)
            os.chmod(remote + "/closed", 0)
            self.assertEqual(self.compare(sessionId=sid, remotePath=remote),
                             {"error": {"code": "sftp.sync_path_permission",
                                        "detail": remote + "/closed"}})

    def test_request_refusals_come_in_their_order(self):
        too_many = ["x"] * 201
        self.assertEqual(self.compare(excludes=too_many, sessionId="no-such-session"),
                         {"error": {"code": "error.fallback",
                                    "detail": "too many or overly long exclusion patterns"}})
        self.assertEqual(self.compare(excludes=["a" * 513])["error"]["detail"],
                         "too many or overly long exclusion patterns")
        self.assertIn("ok", self.compare(excludes=["a" * 511 + "*"] * 200))
        # An invalid line fails only once the session is open.
        self.assertEqual(self.compare(excludes=["ok", "[z-a]"], sessionId="no-such-session"),
                         {"error": {"code": "sftp.ssh_session_not_found",
                                    "detail": "no-such-session"}})
        self.assertEqual(self.compare(excludes=["ok", "[z-a]"]),
                         {"error": {"code": "sftp.sync_invalid_exclusion", "detail": "[z-a]"}})

        missing = self.request()
        del missing["mirror"]
        reply = self.d.call("sftp_compare", {"request": missing})
        self.assertIn("missing field `mirror`", reply["error"])
        wrong = self.d.call("sftp_compare", {"request": self.request(direction="both")})
        self.assertIn("unknown variant", wrong["error"])
        as_array = [self.request()[k] for k in ("opId", "sessionId", "localPath", "remotePath",
                                                "direction", "excludes", "mirror",
                                                "presentation")]
        self.assertIn("ok", self.d.call("sftp_compare", {"request": as_array}, timeout=120))

        os.symlink("/etc", self.local + "/outside")
        policy = {"options": {"preserveModified": False, "preservePermissions": False,
                              "rejectSymlinks": True}}
        self.assertEqual(self.compare(presentation=policy),
                         {"error": {"code": "error.fallback",
                                    "detail": "symbolic link rejected by transfer policy"}})
        download = self.compare(presentation=policy, direction="download")
        self.assertEqual(download["ok"]["changes"],
                         [{"path": "outside", "action": "skipped", "size": 4,
                           "directory": False}])

    def test_cancels_end_a_running_scan_and_a_wait_for_the_scope(self):
        for i in range(300):
            folder = os.path.join(self.remote, "d%03d" % i)
            os.mkdir(folder)
            for k in range(20):
                open(os.path.join(folder, "f%02d" % k), "wb").close()

        first = self.d.send("sftp_compare_progress", {"request": self.request("busy")})
        self.d.wait_event(lambda line: line["event"] == "sync://progress"
                          and line["payload"]["side"] == "remote", timeout=120)
        # The server stops answering, so the scan stays inside its remote listing.
        stopped = [p for p in self.peer.sessions() if self._signal(p, signal.SIGSTOP)]
        self.addCleanup(lambda: [self._signal(p, signal.SIGCONT) for p in stopped])
        self.assertTrue(stopped)

        replies = {}

        def collect_until(request_id, timeout, poke=None):
            deadline = time.monotonic() + timeout
            while request_id not in replies and time.monotonic() < deadline:
                if poke:
                    poke()
                try:
                    line = self.h.next_line(0.3)
                except queue.Empty:
                    continue
                if "event" in line:
                    self.d.events.append(line)
                elif "id" in line:
                    replies[line["id"]] = line
            self.assertIn(request_id, replies, "no reply within %s s" % timeout)
            return replies[request_id]

        same_id = self.d.send("sftp_compare", {"request": self.request("busy")})
        self.assertEqual(collect_until(same_id, 60)["error"],
                         {"code": "error.fallback", "detail": "operation already running"})

        waiting = self.d.send("sftp_compare_progress", {"request": self.request("waiting")})
        waited = collect_until(
            waiting, 60, poke=lambda: self.d.send("file_operation_cancel", {"opId": "waiting"}))
        self.assertEqual(waited["error"], {"code": "sftp.sync_cancelled"})
        self.assertEqual(self.progress("waiting"), [], "it never got the scope")
        self.assertNotIn(first, replies)

        asked = time.monotonic()
        self.d.send("file_operation_cancel", {"opId": "busy"})
        self.assertEqual(collect_until(first, 60)["error"], {"code": "sftp.sync_cancelled"})
        # Seen at the next tick, not after the server's reply time-out (60 s here).
        self.assertLess(time.monotonic() - asked, 30)
        for pid in stopped:
            self._signal(pid, signal.SIGCONT)
        # The id and the scope are free again.
        self.assertIn("ok", self.compare(op_id="busy", remotePath=self.remote + "/d000"))

    @staticmethod
    def _signal(pid, sig):
        try:
            os.kill(pid, sig)
            return True
        except ProcessLookupError:
            return False
