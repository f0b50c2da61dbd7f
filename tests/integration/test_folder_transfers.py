"""The commands that start the folder workers, through ombrel-headless on a private sshd:
their events, the trees they leave, and a folder download that asks about a local file in
the way and goes on after the answer."""

import hashlib
import os
import queue
import shutil
import tempfile

from connection_driver import Driver
from headless import Headless
from sshd_peer import SharedSshdTest


def tree_digests(root):
    found = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, root)] = hashlib.sha256(f.read()).hexdigest()
    return found


class FolderTransferCommandsTest(SharedSshdTest):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="ombrel-folders-")
        self.addCleanup(shutil.rmtree, self.root, True)

    def session(self, d):
        return d.file_session(self.peer.host_profile("web1"))

    def finished(self, d, transfer_id, timeout=120):
        try:
            return d.wait_event(lambda e: e["event"] == "transfers://changed"
                                and e["payload"]["id"] == transfer_id
                                and e["payload"]["done"] and not e["payload"].get("running"),
                                timeout=timeout)["payload"]
        except (AssertionError, queue.Empty):
            # What the transfer last showed tells a stalled copy from a lost last event.
            seen = [e["payload"] for e in d.events
                    if e["event"] in ("transfers://changed", "transfer://" + transfer_id)
                    and e["payload"].get("id", transfer_id) == transfer_id]
            self.fail("transfer %s did not finish within %s s; last reports: %r"
                      % (transfer_id, timeout, seen[-4:]))

    def make_tree(self, root, files):
        for relative, content in files.items():
            path = os.path.join(root, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(content)

    def test_folder_up_and_down_with_events(self):
        source = os.path.join(self.root, "source")
        self.make_tree(source, {"a.txt": b"alpha", "sub/b.bin": os.urandom(300_000),
                                "sub/deeper/c": b""})
        with Headless() as h:
            d = Driver(h)
            sid = self.session(d)
            uploaded = os.path.join(self.root, "uploaded")
            up = d.call("upload_dir", {"sessionId": sid, "localPath": source,
                                       "remotePath": uploaded, "presentation": {}})["ok"]
            self.assertFalse(up.startswith("internal-"))
            summary = self.finished(d, up)
            self.assertIsNone(summary.get("error"), summary)
            self.assertEqual(summary["direction"], "upload")
            stages = [e["payload"].get("stage") for e in d.events
                      if e["event"] == "transfer://" + up]
            self.assertEqual(stages[0], "scanning")
            self.assertIn("preparing", stages)
            self.assertEqual(tree_digests(uploaded), tree_digests(source))

            fetched = os.path.join(self.root, "fetched")
            down = d.call("sftp_download_dir", {"sessionId": sid, "remoteDir": uploaded,
                                                "localDir": fetched, "concurrency": 0})["ok"]
            summary = self.finished(d, down)
            self.assertIsNone(summary.get("error"), summary)
            self.assertEqual(tree_digests(fetched), tree_digests(source))

            self.assertEqual(d.call("upload_dir", {"sessionId": "nope", "localPath": source,
                                                   "remotePath": uploaded, "presentation": {}})["error"],
                             {"code": "error.fallback", "detail": "ssh session not found"})
            self.assertEqual(d.call("sftp_download_dir", {"sessionId": "nope", "remoteDir": uploaded,
                                                          "localDir": fetched})["error"],
                             {"code": "error.fallback", "detail": "ssh session not found: nope"})

    def test_download_asks_about_a_local_file_and_finishes_after_a_rename(self):
        remote = os.path.join(self.root, "remote")
        local = os.path.join(self.root, "local")
        self.make_tree(remote, {"report.pdf": b"new report", "other.txt": b"other"})
        self.make_tree(local, {"report.pdf": b"old report"})
        with Headless() as h:
            d = Driver(h)
            sid = self.session(d)
            tid = d.call("sftp_download_dir", {"sessionId": sid, "remoteDir": remote,
                                               "localDir": local})["ok"]
            asked = d.wait_event(lambda e: e["event"] == "transfer://" + tid
                                 and "needsConflicts" in e["payload"], timeout=60)["payload"]
            self.assertEqual(asked["stage"], "awaiting-conflicts")
            remote_report = os.path.join(remote, "report.pdf")
            self.assertEqual(asked["needsConflicts"], [{
                "remotePath": remote_report, "localPath": os.path.join(local, "report.pdf"),
                "size": 10, "existingSize": 10}])
            request = d.wait_event(lambda e: e["event"] == "transfers://changed"
                                   and e["payload"]["id"] == tid
                                   and e["payload"].get("conflictRequest"))["payload"]["conflictRequest"]
            decisions = {remote_report: {"action": "rename",
                                         "localPath": os.path.join(local, "report.pdf")}}
            stale = d.call("transfer_resolve_conflicts", {"transferId": tid, "request": request + 1,
                                                          "decisions": decisions})
            self.assertEqual(stale["error"], {"code": "error.fallback",
                                              "detail": "conflict request has expired"})
            answered = d.call("transfer_resolve_conflicts", {"transferId": tid, "request": request,
                                                             "decisions": decisions})
            self.assertIsNone(answered.get("ok", "no reply"), answered)
            summary = self.finished(d, tid)
            self.assertIsNone(summary.get("error"), summary)
            with open(os.path.join(local, "report.pdf"), "rb") as f:
                self.assertEqual(f.read(), b"old report")
            with open(os.path.join(local, "report (1).pdf"), "rb") as f:
                self.assertEqual(f.read(), b"new report")
            with open(os.path.join(local, "other.txt"), "rb") as f:
                self.assertEqual(f.read(), b"other")
            missing = d.call("transfer_resolve_conflicts", {"transferId": "nope", "request": 1,
                                                            "decisions": {}})
            self.assertEqual(missing["error"]["detail"], "transfer not found: nope")
