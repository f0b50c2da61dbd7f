"""What a resumed or restarted transfer trusts, through ombrel-headless on a private sshd:
a partial whose tail was damaged while the transfer stood still is copied again rather than
finished (both ways, single files and folders), a local file of the remote size is not taken
for a finished copy, and a folder download that lost its connection midway does not ask
about the files it wrote itself."""

import glob
import hashlib
import os
import shutil
import tempfile
import time

from connection_driver import Driver
from headless import Headless
from sshd_peer import SharedSshdTest

RATE = 1024 * 1024


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def damage(path, at, data):
    with open(path, "r+b") as f:
        f.seek(at)
        f.write(data)


class ResumeChecksTest(SharedSshdTest):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="ombrel-resume-")
        self.addCleanup(shutil.rmtree, self.root, True)

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def open_driver(self):
        h = Headless()
        self.addCleanup(h.__exit__, None, None, None)
        d = Driver(h)
        sid = d.file_session(self.peer.host_profile("web1"))
        return d, sid

    def report(self, d, tid, predicate, timeout=60):
        return d.wait_event(lambda e: e["event"] == "transfer://" + tid
                            and predicate(e["payload"]), timeout=timeout)["payload"]

    def ended(self, d, tid, timeout=90):
        """The final summary, or the first conflict question if one comes first."""
        return d.wait_event(lambda e: (e["event"] == "transfers://changed"
                                       and e["payload"]["id"] == tid and e["payload"]["done"]
                                       and not e["payload"].get("running"))
                            or (e["event"] == "transfer://" + tid
                                and "needsConflicts" in e["payload"]),
                            timeout=timeout)["payload"]

    def resume(self, d, tid, limit=10):
        deadline = time.monotonic() + limit
        while True:
            reply = d.call("transfer_resume", {"transferId": tid})
            if "transfer worker has not stopped" not in str(reply.get("error")) \
                    or time.monotonic() > deadline:
                return reply
            time.sleep(0.05)

    def pause_after(self, d, tid, at_least):
        self.report(d, tid, lambda p: p.get("transferred", 0) >= at_least)
        self.assertIsNone(d.call("transfer_pause", {"transferId": tid}).get("ok", "no reply"))
        return self.report(d, tid, lambda p: p.get("paused"))

    def test_a_partial_with_a_damaged_tail_is_copied_again_both_ways(self):
        source_bytes = os.urandom(3 * 1024 * 1024)
        d, sid = self.open_driver()
        d.call("transfer_limits", {"limits": {"bytesPerSecond": RATE}})
        # Past the first 64 KiB, which the old check read, and inside the last 64 KiB before
        # the resume point: one changed byte, and a tail zeroed as a crash leaves it.
        for direction in ("upload", "download"):
            for kind, at_end, data in (("byte", 1000, b"\xff"), ("zeroed tail", 40_000, None)):
                with self.subTest(direction=direction, damage=kind):
                    name = "%s-%s" % (direction, kind.replace(" ", "-"))
                    source, target = self.path(name + ".src"), self.path(name + ".copy")
                    write(source, source_bytes)
                    local, remote = (source, target) if direction == "upload" else (target, source)
                    tid = d.call("sftp_" + direction, {"sessionId": sid, "localPath": local,
                                                       "remotePath": remote})["ok"]
                    self.pause_after(d, tid, 512 * 1024)
                    partials = glob.glob(target + ".*.ombrel-part")
                    self.assertEqual(len(partials), 1, partials)
                    held = os.path.getsize(partials[0])
                    self.assertGreater(held, 256 * 1024)
                    damage(partials[0], held - at_end, data or bytes(at_end))
                    self.assertIsNone(self.resume(d, tid).get("ok", "no reply"))
                    summary = self.ended(d, tid)
                    self.assertIsNone(summary.get("error"), summary)
                    self.assertEqual(digest(target), digest(source), "a damaged copy was kept")

    def test_a_folder_download_reads_before_it_trusts_a_local_copy(self):
        remote = self.path("remote")
        big, same = os.urandom(2 * 1024 * 1024), os.urandom(5000)
        write(os.path.join(remote, "big.bin"), big)
        write(os.path.join(remote, "same.bin"), same)
        local = self.path("local")
        # A file of the remote size that this transfer never wrote.
        write(os.path.join(local, "same.bin"), os.urandom(5000))
        d, sid = self.open_driver()
        d.call("transfer_limits", {"limits": {"bytesPerSecond": RATE}})
        tid = d.call("sftp_download_dir", {"sessionId": sid, "remoteDir": remote,
                                           "localDir": local, "concurrency": 1,
                                           "conflicts": {}})["ok"]
        self.pause_after(d, tid, 256 * 1024)
        partials = glob.glob(os.path.join(local, "big.bin.*.ombrel-part"))
        self.assertEqual(len(partials), 1, partials)
        # A partial of the full size whose tail a crash zeroed.
        with open(partials[0], "r+b") as f:
            f.truncate(len(big))
        self.assertIsNone(self.resume(d, tid).get("ok", "no reply"))
        summary = self.ended(d, tid)
        self.assertNotIn("needsConflicts", summary, "the resume asked again")
        self.assertIsNone(summary.get("error"), summary)
        for name, data in (("big.bin", big), ("same.bin", same)):
            with open(os.path.join(local, name), "rb") as f:
                self.assertEqual(f.read() == data, True, name + " is not the remote file")

    def start_folder_download(self, d, sid, remote, local):
        d.call("transfer_limits", {"limits": {"bytesPerSecond": RATE}})
        tid = d.call("sftp_download_dir", {"sessionId": sid, "remoteDir": remote,
                                           "localDir": local, "concurrency": 2})["ok"]
        self.report(d, tid, lambda p: (p.get("folder") or {}).get("completedFiles", 0) >= 8)
        return tid

    def assert_finished_without_asking(self, d, tid, local, files, runs):
        summary = self.ended(d, tid, timeout=120)
        self.assertNotIn("needsConflicts", summary, "it asked about files it wrote")
        self.assertIsNone(summary.get("error"), summary)
        scans = [e for e in d.events if e["event"] == "transfer://" + tid
                 and e["payload"].get("stage") == "scanning"]
        self.assertGreaterEqual(len(scans), runs, "the transfer did not run again")
        self.assertEqual(sorted(os.listdir(local)), sorted(files))
        for name, data in files.items():
            with open(os.path.join(local, name), "rb") as f:
                self.assertEqual(f.read() == data, True, name)

    def test_an_interrupted_folder_download_asks_nothing_about_its_own_files(self):
        remote = self.path("remote")
        files = {"f%02d.bin" % i: os.urandom(48 * 1024) for i in range(40)}
        for name, data in files.items():
            write(os.path.join(remote, name), data)
        with self.subTest(interruption="lost connection"):
            local = self.path("after-drop")
            d, sid = self.open_driver()
            tid = self.start_folder_download(d, sid, remote, local)
            self.assertGreater(self.peer.kill_sessions(), 0)
            # Restarted by the engine once the host is back online.
            self.assert_finished_without_asking(d, tid, local, files, runs=2)
        with self.subTest(interruption="driver killed"):
            local = self.path("after-kill")
            home = tempfile.TemporaryDirectory(prefix="ombrel-it-", ignore_cleanup_errors=True)
            self.addCleanup(home.cleanup)
            with Headless(home=home.name) as h:
                d = Driver(h)
                tid = self.start_folder_download(
                    d, d.file_session(self.peer.host_profile("web1")), remote, local)
                h.proc.kill()
                h.proc.wait()
            with Headless(home=home.name) as h:
                d = Driver(h)
                d.file_session(self.peer.host_profile("web1"))
                self.assert_finished_without_asking(d, tid, local, files, runs=1)


if __name__ == "__main__":
    import unittest
    unittest.main()
