"""What single-file transfers do to unusual targets, both ways, on a private sshd (whose
files are this machine's): a symbolic link is replaced by a new file, never followed; a
folder is never replaced; a name of 250 bytes moves, resumes and replaces like any other;
and a failure names the path it is about."""

import glob
import hashlib
import os
import shutil
import stat
import tempfile

from connection_driver import Driver
from headless import Headless
from sshd_peer import SharedSshdTest

DIRECTIONS = (("sftp_upload", "localPath", "remotePath"),
              ("sftp_download", "remotePath", "localPath"))


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class TransferTargetsTest(SharedSshdTest):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="ombrel-targets-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.source = self.path("source.bin")
        with open(self.source, "wb") as f:
            f.write(os.urandom(100_000))
        os.chmod(self.source, 0o600)
        self.h = Headless()
        self.addCleanup(self.h.__exit__)
        self.d = Driver(self.h)
        self.sid = self.d.file_session(self.peer.host_profile("web1"))

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def start(self, command, source, target, **more):
        _, source_key, target_key = next(d for d in DIRECTIONS if d[0] == command)
        reply = self.d.call(command, dict({"sessionId": self.sid, source_key: source,
                                           target_key: target}, **more))
        self.assertIn("ok", reply, reply)
        return reply["ok"]

    def transfer(self, command, source, target):
        """The final report of one transfer."""
        tid = self.start(command, source, target)
        return self.finished(tid)

    def finished(self, tid):
        return self.d.wait_event(lambda e: e["event"] == "transfer://" + tid
                                 and e["payload"].get("done"), timeout=60)["payload"]

    def leftovers(self):
        return glob.glob(self.path("**", "*.ombrel-*"), recursive=True)

    def test_a_link_as_target_becomes_a_new_file_and_its_target_is_untouched(self):
        for command, _, _ in DIRECTIONS:
            with self.subTest(command=command):
                elsewhere = self.path(command + "-elsewhere")
                with open(elsewhere, "w") as f:
                    f.write("keep")
                link = self.path(command + "-link")
                os.symlink(elsewhere, link)
                fresh = self.path(command + "-fresh")
                self.assertNotIn("error", self.transfer(command, self.source, fresh))
                self.assertNotIn("error", self.transfer(command, self.source, link))
                info = os.lstat(link)
                self.assertTrue(stat.S_ISREG(info.st_mode), oct(info.st_mode))
                self.assertEqual(stat.S_IMODE(info.st_mode), stat.S_IMODE(os.stat(fresh).st_mode))
                self.assertEqual(digest(link), digest(self.source))
                with open(elsewhere) as f:
                    self.assertEqual(f.read(), "keep")
        self.assertEqual(self.leftovers(), [])

    def test_a_folder_is_never_replaced_by_a_file(self):
        for command, _, _ in DIRECTIONS:
            for filled in (True, False):
                with self.subTest(command=command, filled=filled):
                    folder = self.path("%s-%s" % (command, filled))
                    os.mkdir(folder)
                    if filled:
                        with open(os.path.join(folder, "inside"), "w") as f:
                            f.write("mine")
                    error = self.transfer(command, self.source, folder)["error"]
                    self.assertTrue(error.startswith("error.fallback: %s is a folder; a file "
                                                     "transfer never replaces a folder" % folder),
                                    error)
                    self.assertTrue(os.path.isdir(folder))
                    self.assertEqual(os.listdir(folder), ["inside"] if filled else [])
                    self.assertFalse(os.path.exists(folder + ".ombrel-bak"))
        # A download is refused before it writes anything.
        self.assertEqual(glob.glob(self.path("sftp_download-*.ombrel-part")), [])

    def test_names_of_250_bytes_move_resume_and_replace_both_ways(self):
        long_source = self.path("s" * 250)
        shutil.copyfile(self.source, long_source)
        uploaded = self.path("u" * 250)
        downloaded = self.path("d" * 250)
        for command, source, target in (("sftp_upload", long_source, uploaded),
                                        ("sftp_download", uploaded, downloaded)):
            with self.subTest(command=command):
                self.assertNotIn("error", self.transfer(command, source, target))
                self.assertEqual(digest(target), digest(self.source))
                # Over the existing file: the old copy is parked under a backup name first.
                self.assertNotIn("error", self.transfer(command, source, target))
                self.assertEqual(digest(target), digest(self.source))
        self.assertEqual(self.leftovers(), [])

        # A paused transfer finds its partial again when it resumes.
        big = self.path("b" * 250)
        with open(big, "wb") as f:
            f.write(os.urandom(1024 * 1024))
        self.d.call("transfer_limits", {"limits": {"bytesPerSecond": 256 * 1024}})
        for command, target in (("sftp_upload", self.path("p" * 250)),
                                ("sftp_download", self.path("q" * 250))):
            with self.subTest(command=command, stage="resume"):
                tid = self.start(command, big, target)
                self.d.wait_event(lambda e: e["event"] == "transfer://" + tid
                                  and e["payload"].get("stage") == "transferring")
                self.assertIsNone(self.d.call("transfer_pause", {"transferId": tid}).get("ok", 1))
                paused = self.d.wait_event(lambda e: e["event"] == "transfer://" + tid
                                           and e["payload"].get("paused"))["payload"]
                partials = glob.glob(self.path("*.ombrel-part"))
                self.assertEqual(len(partials), 1, partials)
                self.assertEqual(os.path.getsize(partials[0]), paused["transferred"])
                self.assertGreater(paused["transferred"], 0)
                self.d.call("transfer_limits", {"limits": {"bytesPerSecond": 0}})
                self.assertIsNone(self.d.call("transfer_resume", {"transferId": tid}).get("ok", 1))
                report = self.d.wait_event(lambda e: e["event"] == "transfer://" + tid
                                           and e["payload"].get("done"), timeout=60)["payload"]
                self.assertNotIn("error", report)
                self.assertEqual(digest(target), digest(big))
                self.assertEqual(self.leftovers(), [])
                self.d.call("transfer_limits", {"limits": {"bytesPerSecond": 256 * 1024}})

    def test_failures_name_their_path(self):
        missing = self.path("missing.bin")
        self.assertEqual(self.transfer("sftp_download", missing, self.path("here.bin"))["error"],
                         "error.fallback: No such file: " + missing)
