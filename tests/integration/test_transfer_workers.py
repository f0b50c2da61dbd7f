"""The commands that start the file workers, through ombrel-headless on a private sshd:
their events, the copies they leave, and the partial that pause keeps and cancel removes."""

import glob
import hashlib
import os
import shutil
import tempfile
import time

from connection_driver import Driver
from headless import Headless
from sshd_peer import SharedSshdTest


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class TransferWorkerCommandsTest(SharedSshdTest):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="ombrel-transfer-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.source = os.path.join(self.root, "source.bin")
        with open(self.source, "wb") as f:
            f.write(os.urandom(3 * 1024 * 1024 + 17))

    def session(self, d):
        return d.file_session(self.peer.host_profile("web1"))

    def finished(self, d, transfer_id):
        return d.wait_event(lambda e: e["event"] == "transfer://" + transfer_id
                            and e["payload"].get("done"), timeout=60)["payload"]

    def test_upload_and_download_report_and_land_byte_identical(self):
        with Headless() as h:
            d = Driver(h)
            sid = self.session(d)
            target = os.path.join(self.root, "uploaded.bin")
            up = d.call("sftp_upload", {"sessionId": sid, "localPath": self.source,
                                        "remotePath": target})["ok"]
            report = self.finished(d, up)
            self.assertEqual(report, {"transferred": os.path.getsize(self.source),
                                      "total": os.path.getsize(self.source), "done": True})
            self.assertEqual(digest(target), digest(self.source))
            changed = [e["payload"] for e in d.events if e["event"] == "transfers://changed"
                       and e["payload"]["id"] == up]
            self.assertTrue(changed)
            self.assertEqual(changed[-1]["done"], True)
            self.assertEqual(changed[-1]["direction"], "upload")

            fetched = os.path.join(self.root, "downloaded.bin")
            down = d.call("sftp_download", {"sessionId": sid, "remotePath": target,
                                            "localPath": fetched})["ok"]
            self.assertEqual(self.finished(d, down)["done"], True)
            self.assertEqual(digest(fetched), digest(self.source))
            self.assertEqual(glob.glob(os.path.join(self.root, "*.ombrel-part")), [])

            self.assertEqual(d.call("sftp_upload", {"sessionId": sid, "localPath": self.source,
                                                    "remotePath": target, "offset": 4 * 1024 * 1024})["error"],
                             {"code": "error.fallback", "detail": "offset 4194304 larger than local file size 3145745"})
            self.assertEqual(d.call("sftp_download", {"sessionId": "nope", "remotePath": target,
                                                      "localPath": fetched})["error"],
                             {"code": "error.fallback", "detail": "ssh session not found: nope"})

    def test_pause_keeps_the_partial_and_cancel_removes_it(self):
        with Headless() as h:
            d = Driver(h)
            sid = self.session(d)
            d.call("transfer_limits", {"limits": {"bytesPerSecond": 256 * 1024}})
            for command, source_key, target_key in (("sftp_upload", "localPath", "remotePath"),
                                                    ("sftp_download", "remotePath", "localPath")):
                for stop in ("transfer_pause", "transfer_cancel"):
                    with self.subTest(command=command, stop=stop):
                        target = os.path.join(self.root, "%s-%s.bin" % (command, stop))
                        tid = d.call(command, {"sessionId": sid, source_key: self.source,
                                               target_key: target})["ok"]
                        d.wait_event(lambda e: e["event"] == "transfer://" + tid
                                     and e["payload"].get("stage") == "transferring")
                        stopped = d.call(stop, {"transferId": tid})
                        self.assertIsNone(stopped.get("ok", "no reply"), stopped)
                        partials = lambda: glob.glob(target + ".*.ombrel-part")
                        if stop == "transfer_pause":
                            d.wait_event(lambda e: e["event"] == "transfer://" + tid
                                         and e["payload"].get("paused"))
                            self.assertEqual(len(partials()), 1)
                            self.assertGreater(os.path.getsize(partials()[0]), 0)
                            status = d.call("transfer_status", {"transferId": tid})["ok"]
                            self.assertEqual((status["paused"], status["done"]), (True, False))
                        else:
                            self.assertEqual(self.finished(d, tid)["error"], "cancelled")
                            d.wait_event(lambda e: e["event"] == "transfers://changed"
                                         and e["payload"]["id"] == tid
                                         and not e["payload"].get("running", False)
                                         and e["payload"]["done"])
                            deadline_ok = self._eventually(lambda: partials() == [])
                            self.assertTrue(deadline_ok, partials())
                        self.assertFalse(os.path.exists(target))

    def _eventually(self, condition, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if condition():
                return True
            time.sleep(0.05)
        return condition()
