"""Transfers started from their recorded spec, through ombrel-headless on a private sshd:
the one conflict question about an existing target and its three answers, resumes that do
not ask again, and restarts after a pause, a driver restart and a lost session."""

import hashlib
import os
import shutil
import tempfile
import time

from connection_driver import Driver
from headless import Headless
from sshd_peer import SharedSshdTest

RATE = 256 * 1024


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


class TransferJobsTest(SharedSshdTest):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="ombrel-jobs-")
        self.addCleanup(shutil.rmtree, self.root, True)

    def path(self, name):
        return os.path.join(self.root, name)

    def connect(self, d):
        return d.file_session(self.peer.host_profile("web1"))

    def start(self, d, sid, direction, local, remote, presentation=None, kind=None):
        args = {"sessionId": sid, "direction": direction, "localPath": local,
                "remotePath": remote, "presentation": presentation or {}}
        if kind:
            args["kind"] = kind
        started = d.call("transfer_start", args)
        self.assertIn("ok", started, started)
        return started["ok"]

    def reports(self, d, tid):
        return [e["payload"] for e in d.events if e["event"] == "transfer://" + tid]

    def report(self, d, tid, predicate, timeout=60):
        return d.wait_event(lambda e: e["event"] == "transfer://" + tid and predicate(e["payload"]),
                            timeout=timeout)["payload"]

    def finished(self, d, tid, timeout=90):
        return self.report(d, tid, lambda p: p.get("done"), timeout)

    def summary(self, d, tid):
        return next(s for s in d.call("transfers_snapshot")["ok"] if s["id"] == tid)

    def resume(self, d, tid, limit=10):
        """transfer_resume once the paused worker has let go of its claim: the paused report
        comes from the worker itself, and until the claim is released a resume is refused."""
        deadline = time.monotonic() + limit
        while True:
            reply = d.call("transfer_resume", {"transferId": tid})
            if "transfer worker has not stopped" not in str(reply.get("error")) or time.monotonic() > deadline:
                return reply
            time.sleep(0.05)

    def answer(self, d, tid, remote, decision):
        request = self.summary(d, tid)["conflictRequest"]
        answered = d.call("transfer_resolve_conflicts", {"transferId": tid, "request": request,
                                                        "decisions": {remote: decision}})
        self.assertIsNone(answered.get("ok", "no reply"), answered)

    def question(self, d, tid):
        return self.report(d, tid, lambda p: p.get("stage") == "awaiting-conflicts")

    def test_an_existing_target_is_asked_about_once_and_each_answer_holds(self):
        source_bytes, old_bytes = os.urandom(200 * 1024 + 3), os.urandom(1000)
        with Headless() as h:
            d = Driver(h)
            sid = self.connect(d)
            for direction in ("upload", "download"):
                for action in ("skip", "rename", "overwrite"):
                    with self.subTest(direction=direction, action=action):
                        name = "%s-%s" % (direction, action)
                        source, target = self.path(name + ".src.bin"), self.path(name + ".bin")
                        write(source, source_bytes)
                        write(target, old_bytes)
                        local, remote = (source, target) if direction == "upload" else (target, source)
                        tid = self.start(d, sid, direction, local, remote)
                        asked = self.question(d, tid)
                        self.assertEqual(asked["needsConflicts"], [{
                            "remotePath": remote, "localPath": local, "size": len(source_bytes),
                            "existingSize": len(old_bytes)}])
                        decision = {"action": action}
                        if action == "rename":
                            decision["localPath"] = self.path(name + ".chosen.bin")
                        self.answer(d, tid, remote, decision)
                        report = self.finished(d, tid)
                        self.assertNotIn("error", report)
                        asked_count = [p.get("stage") for p in self.reports(d, tid)].count("awaiting-conflicts")
                        self.assertEqual(asked_count, 1)
                        landed = {"skip": None, "overwrite": target,
                                  "rename": self.path(name + " (1).bin") if direction == "upload"
                                  else self.path(name + ".chosen (1).bin")}[action]
                        if landed != target:
                            with open(target, "rb") as f:
                                self.assertEqual(f.read(), old_bytes, "the existing target is untouched")
                        if landed:
                            self.assertEqual(digest(landed), digest(source))
                        results = d.call("transfer_results", {"transferId": tid})["ok"]
                        # The record tells a skip from a copy: both end done at the full size.
                        self.assertEqual(self.summary(d, tid)["skippedPaths"], 1 if action == "skip" else 0)
                        if action == "skip":
                            self.assertEqual(results, [{"path": remote, "target": local,
                                                        "outcome": "skipped", "message": "conflict decision"}])
                            status = d.call("transfer_status", {"transferId": tid})["ok"]
                            self.assertEqual((status["transferred"], status["total"], status["done"]),
                                             (len(source_bytes), len(source_bytes), True))
                        else:
                            self.assertEqual(results, [])

    def test_folders_go_to_the_folder_workers_both_ways(self):
        tree = {"a.txt": b"alpha", "sub/b.bin": os.urandom(70 * 1024), "sub/deeper/c": b""}
        source = self.path("tree")
        for name, data in tree.items():
            os.makedirs(os.path.dirname(os.path.join(source, name)), exist_ok=True)
            write(os.path.join(source, name), data)
        with Headless() as h:
            d = Driver(h)
            sid = self.connect(d)
            for direction, local, remote, copy in (
                    ("upload", source, self.path("up"), self.path("up")),
                    ("download", self.path("down"), source, self.path("down"))):
                with self.subTest(direction=direction):
                    tid = self.start(d, sid, direction, local, remote, kind="dir")
                    self.assertNotIn("error", self.finished(d, tid))
                    for name, data in tree.items():
                        with open(os.path.join(copy, name), "rb") as f:
                            self.assertEqual(f.read(), data, name)

    def test_missing_sources_fail_before_anything_changes(self):
        with Headless() as h:
            d = Driver(h)
            sid = self.connect(d)
            missing, other = self.path("missing.bin"), self.path("other.bin")
            for direction, local, remote, message in (
                    ("upload", missing, other, "local source file not found"),
                    ("download", other, missing, "remote source file not found")):
                tid = self.start(d, sid, direction, local, remote, kind="file")
                self.assertEqual(self.finished(d, tid)["error"], "error.fallback: " + message)
                self.assertFalse(os.path.exists(other))

    def test_a_prepared_transfer_resumes_on_its_renamed_path_without_asking_again(self):
        source, target = self.path("big.bin"), self.path("big.remote.bin")
        write(source, os.urandom(1536 * 1024))
        write(target, b"old")
        with Headless() as h:
            d = Driver(h)
            sid = self.connect(d)
            d.call("transfer_limits", {"limits": {"bytesPerSecond": RATE}})
            tid = self.start(d, sid, "upload", source, target)
            self.question(d, tid)
            self.answer(d, tid, target, {"action": "rename", "localPath": "/ignored"})
            self.report(d, tid, lambda p: p.get("stage") == "transferring")
            self.assertIsNone(d.call("transfer_pause", {"transferId": tid})["ok"])
            self.report(d, tid, lambda p: p.get("paused"))
            self.assertIsNone(self.resume(d, tid).get("ok", "no reply"))
            self.assertNotIn("error", self.finished(d, tid))
            stages = [p.get("stage") for p in self.reports(d, tid)]
            self.assertEqual(stages.count("awaiting-conflicts"), 1)
            self.assertEqual(digest(self.path("big.remote (1).bin")), digest(source))
            with open(target, "rb") as f:
                self.assertEqual(f.read(), b"old")
            self.assertEqual(self.summary(d, tid)["remotePath"], self.path("big.remote (1).bin"))

    def test_a_paused_upload_survives_a_driver_restart_and_retries_on_the_new_session(self):
        home = tempfile.TemporaryDirectory(prefix="ombrel-it-", ignore_cleanup_errors=True)
        self.addCleanup(home.cleanup)
        source, target = self.path("kept.bin"), self.path("kept.remote.bin")
        write(source, os.urandom(1536 * 1024))
        with Headless(home=home.name) as h:
            d = Driver(h)
            sid = self.connect(d)
            d.call("transfer_limits", {"limits": {"bytesPerSecond": RATE}})
            tid = self.start(d, sid, "upload", source, target)
            self.report(d, tid, lambda p: p.get("stage") == "transferring")
            d.call("transfer_pause", {"transferId": tid})
            paused_at = self.report(d, tid, lambda p: p.get("paused"))["transferred"]
            self.assertGreater(paused_at, 0)
            self.assertEqual(h.close()[0], 0)
        with Headless(home=home.name) as h:
            d = Driver(h)
            kept = self.summary(d, tid)
            self.assertEqual((kept["paused"], kept["transferred"], kept["running"]), (True, paused_at, False))
            new_sid = self.connect(d)
            self.assertNotEqual(new_sid, sid)
            retried = d.call("transfer_retry", {"transferId": tid}, timeout=60)
            self.assertIsNone(retried.get("ok", "no reply"), retried)
            first = self.report(d, tid, lambda p: p.get("stage") == "transferring")
            self.assertGreaterEqual(first["transferred"], paused_at, "it resumed from the partial")
            self.assertNotIn("error", self.finished(d, tid))
            self.assertEqual(digest(target), digest(source))

    def test_a_lost_session_is_restarted_unless_its_sync_rule_is_gone(self):
        plain, ruled = self.path("plain.bin"), self.path("ruled.bin")
        write(plain, os.urandom(1024 * 1024))
        write(ruled, os.urandom(1024 * 1024))
        with Headless() as h:
            d = Driver(h)
            sid = self.connect(d)
            d.call("transfer_limits", {"limits": {"bytesPerSecond": RATE}})
            plain_id = self.start(d, sid, "upload", plain, plain + ".remote")
            ruled_id = self.start(d, sid, "upload", ruled, ruled + ".remote")
            for tid in (plain_id, ruled_id):
                self.report(d, tid, lambda p: p.get("stage") == "transferring")
            # Owned by a sync rule only once it runs: the worker checks its owner as it starts.
            described = d.call("transfer_describe", {"transferId": ruled_id, "presentation": {
                "hostId": "web1", "hostName": "web1", "taskId": "sync-rule:r1"}})
            self.assertIsNone(described.get("ok", "no reply"), described)
            self.assertGreater(self.peer.kill_sessions(), 0)
            # The plain one comes back on the reconnected session and finishes.
            self.assertNotIn("error", self.finished(d, plain_id, timeout=120))
            self.assertEqual(digest(plain + ".remote"), digest(plain))
            self.assertNotEqual(self.summary(d, plain_id)["sessionId"], sid)
            # The ruled one is paused by the ticker instead, and stays so.
            d.wait_event(lambda e: e["event"] == "transfers://changed" and e["payload"]["id"] == ruled_id
                         and e["payload"]["paused"] and not e["payload"]["waitingForConnection"], timeout=60)
            time.sleep(2)  # a few ticks: none of them restarts it
            self.assertEqual(self.summary(d, ruled_id)["running"], False)
            self.assertFalse(os.path.exists(ruled + ".remote"))


if __name__ == "__main__":
    import unittest
    unittest.main()
