"""The transfer engine through ombrel-headless: a planted journal restored by its rules, the
limits command saving the journal, and a journal that cannot be used."""

import json
import os
import stat
import tempfile
import unittest

from headless import Headless

SPEC = {"direction": "upload", "kind": "file", "session_id": "s", "local_path": "/home/u/a.txt",
        "remote_path": "/srv/a.txt"}


def task(task_id, **flags):
    record = {"id": task_id, "spec": SPEC, "presentation": {"hostId": "h1"}, "owner": "o-" + task_id,
              "upload": {}, "transferred": 1, "total": 4, "done": False, "paused": False,
              "prepared": False, "managed": True}
    record.update(flags)
    return record


class PlantedJournal:
    """A home whose data folder already holds transfers.json."""

    def __init__(self, text):
        self._tmp = tempfile.TemporaryDirectory(prefix="ombrel-it-")
        self.home = self._tmp.name
        self.data_dir = os.path.join(self.home, "data", "cn.brightfen.ombrel")
        os.makedirs(self.data_dir)
        self.path = os.path.join(self.data_dir, "transfers.json")
        if text is not None:
            with open(self.path, "w", encoding="utf-8") as out:
                out.write(text)

    def read(self):
        with open(self.path, encoding="utf-8") as journal:
            return journal.read()

    def cleanup(self):
        self._tmp.cleanup()


class TransferJournalTest(unittest.TestCase):
    def planted(self, text):
        home = PlantedJournal(text)
        self.addCleanup(home.cleanup)
        return home

    def test_restored_transfers_come_back_by_the_restore_rules(self):
        journal = {"version": 1, "limits": {"globalConcurrency": 3}, "tasks": [
            task("first", error="kept"),
            task("first", done=True),
            task("gone", cancelled=True, error="boom"),
            task("paused-waiting", paused=True, waiting=True),
            task("paused", paused=True),
        ]}
        home = self.planted(json.dumps(journal, indent=2) + "\n")
        with Headless(home=home.home) as h:
            snapshot = h.call("transfers_snapshot")["ok"]
            by_id = {summary["id"]: summary for summary in snapshot}
            self.assertEqual(sorted(by_id), ["first", "gone", "paused", "paused-waiting"])
            first = by_id["first"]
            self.assertEqual((first["done"], first["error"], first["waitingForConnection"]), (False, "kept", True))
            self.assertEqual(list(first), sorted(first), "summary keys in byte order")
            gone = by_id["gone"]
            self.assertEqual((gone["done"], gone["error"], gone["waitingForConnection"]), (True, "cancelled", False))
            self.assertEqual((by_id["paused-waiting"]["paused"], by_id["paused-waiting"]["waitingForConnection"]),
                             (False, True))
            self.assertEqual((by_id["paused"]["paused"], by_id["paused"]["waitingForConnection"]), (True, False))
            self.assertEqual(h.call("transfer_status", {"transferId": "gone"})["ok"],
                             {"transferred": 1, "total": 4, "done": True, "paused": False, "error": "cancelled"})
            self.assertIsNone(h.call("transfer_status", {"transferId": "nope"})["ok"])
            self.assertEqual(h.call("transfer_results", {"transferId": "nope"})["error"],
                             {"code": "error.fallback", "detail": "transfer not found: nope"})
            self.assertEqual(h.call("transfer_limits")["ok"],
                             {"globalConcurrency": 3, "hostConcurrency": 4, "bytesPerSecond": 0,
                              "hostBytesPerSecond": 0})
            self.assertIsNone(h.call("transfers_health")["ok"])

    def test_limits_apply_and_persist_compactly(self):
        home = self.planted(None)
        with Headless(home=home.home) as h:
            limits = {"globalConcurrency": 2, "hostConcurrency": 1, "bytesPerSecond": 1000,
                      "hostBytesPerSecond": 0}
            self.assertEqual(h.call("transfer_limits", {"limits": {"bytesPerSecond": 1000, "globalConcurrency": 2,
                                                                   "hostConcurrency": 1}})["ok"], limits)
            self.assertEqual(home.read(), json.dumps({"version": 1, "limits": limits, "tasks": []},
                                                     separators=(",", ":")))
            self.assertEqual(stat.S_IMODE(os.stat(home.path).st_mode), 0o600)
            refused = h.call("transfer_limits", {"limits": {"globalConcurrency": 33}})
            self.assertEqual(refused["error"], {"code": "error.fallback",
                                                "detail": "concurrency limits must be global 1–32 and per host 1–16"})
            bad_kind = h.call("transfer_limits", {"limits": {"globalConcurrency": -1}})
            self.assertIn("invalid argument `limits` for command `transfer_limits`", bad_kind["error"])
            self.assertEqual(h.call("transfer_limits")["ok"], limits)

    def test_what_commands_replied_survives_a_kill(self):
        """Enough finished transfers that a change is logged beside the file rather than
        rewriting it; a kill -9 right after the replies still loses none of them."""
        tasks = [task("t%d" % n, done=True) for n in range(60)]
        tasks += [task("cancel-me"), task("forget-me", done=True), task("pause-me")]
        home = self.planted(json.dumps({"version": 1, "limits": {}, "tasks": tasks}))
        limits = {"globalConcurrency": 5, "hostConcurrency": 2, "bytesPerSecond": 0, "hostBytesPerSecond": 0}
        with Headless(home=home.home) as h:
            self.assertIsNone(h.call("transfer_cancel", {"transferId": "cancel-me"})["ok"])
            self.assertIsNone(h.call("transfer_forget", {"transferId": "forget-me"})["ok"])
            self.assertIsNone(h.call("transfer_pause", {"transferId": "pause-me"})["ok"])
            self.assertEqual(h.call("transfer_limits", {"limits": limits})["ok"], limits)
            h.proc.kill()
            h.proc.wait()
        with Headless(home=home.home) as h:
            by_id = {summary["id"]: summary for summary in h.call("transfers_snapshot")["ok"]}
            self.assertEqual(len(by_id), 62)
            self.assertNotIn("forget-me", by_id)
            self.assertEqual((by_id["cancel-me"]["done"], by_id["cancel-me"]["error"]), (True, "cancelled"))
            self.assertEqual((by_id["pause-me"]["paused"], by_id["pause-me"]["waitingForConnection"]), (True, False))
            self.assertEqual(h.call("transfer_limits")["ok"], limits)

    def test_an_unusable_journal_is_reported_and_left_alone(self):
        text = json.dumps({"version": 2, "limits": {}, "tasks": [task("a")]})
        home = self.planted(text)
        with Headless(home=home.home) as h:
            self.assertEqual(h.call("transfers_health")["ok"],
                             "error.fallback: unsupported transfer journal version")
            self.assertEqual(h.call("transfers_snapshot")["ok"], [])
            refused = h.call("transfer_limits", {"limits": {"globalConcurrency": 5}})
            self.assertEqual(refused["error"], {"code": "error.fallback",
                                                "detail": "unsupported transfer journal version"})
            status, _ = h.close()
            self.assertEqual(status, 0)
            self.assertIn(b"Transfer journal unavailable: error.fallback: unsupported transfer journal version\n",
                          h.stderr_text())
        self.assertEqual(home.read(), text)


if __name__ == "__main__":
    unittest.main()
