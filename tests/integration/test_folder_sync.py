"""sftp_sync through ombrel-headless against a private sshd: a compared plan applied with
real transfers leaves the remote tree byte-equal to the local one (folders before their
contents, deletes deepest first, after every copy), deletes that were not confirmed, a plan
applied twice, a local edit after the comparison, a server edit during a paced copy, a cancel
during a paced copy, and a mirror deleting most of the target's files, refused until the user
confirms the count."""

import os
import shutil
import tempfile

from connection_driver import Driver
from headless import Headless
from sshd_peer import SharedSshdTest
from tree_files import T0, write



def tree(root):
    """Every folder and file below root: relative path -> None or the file's bytes."""
    found = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs:
            found[os.path.relpath(os.path.join(folder, name), root)] = None
        for name in files:
            with open(os.path.join(folder, name), "rb") as f:
                found[os.path.relpath(os.path.join(folder, name), root)] = f.read()
    return found


class FolderSyncTest(SharedSshdTest):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="ombrel-sync-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.h = Headless("--test-commands", "--host-monitor=off")
        self.addCleanup(self.h.__exit__, None, None, None)
        self.d = Driver(self.h)
        self.sid = self.d.file_session(self.peer.host_profile("web1"))
        self.local = os.path.join(self.root, "local")
        self.remote = os.path.join(self.root, "remote")
        os.makedirs(self.local)
        os.makedirs(self.remote)

    def compare(self, mirror=True):
        request = {"opId": "cmp", "sessionId": self.sid, "localPath": self.local,
                   "remotePath": self.remote, "direction": "upload", "excludes": [],
                   "mirror": mirror, "presentation": {}}
        reply = self.d.call("sftp_compare", {"request": request}, timeout=120)
        self.assertIn("ok", reply, reply)
        return reply["ok"]

    @staticmethod
    def applicable(comparison):
        return [c["path"] for c in comparison["changes"]
                if c["action"] not in ("unchanged", "skipped", "blocked")]

    def sync(self, plan_id, selected, allow_deletes=True, op_id="apply"):
        reply = self.d.call("sftp_sync", {"opId": op_id, "planId": plan_id, "selected": selected,
                                          "allowDeletes": allow_deletes}, timeout=300)
        return {k: v for k, v in reply.items() if k != "id"}

    def apply_progress(self, op_id):
        return [e["payload"] for e in self.d.events
                if e["event"] == "sync://progress" and e["payload"]["opId"] == op_id
                and e["payload"]["phase"] == "apply"]

    def test_mirror_upload_leaves_the_remote_tree_equal_to_the_local_one(self):
        L, R = self.local, self.remote
        write(L + "/new.txt", b"new file")
        write(L + "/changed.txt", os.urandom(200_000))
        write(R + "/changed.txt", b"the old content")
        write(L + "/same.txt", b"same")
        write(R + "/same.txt", b"same")
        write(L + "/a/b/deep.bin", os.urandom(70_000))
        os.makedirs(L + "/a/empty")
        write(R + "/x/y/z.txt", b"to be deleted")
        write(R + "/gone.txt", b"gone")
        comparison = self.compare()
        selected = self.applicable(comparison)
        reply = self.sync(comparison["planId"], list(reversed(selected)))
        self.assertIn("ok", reply, reply)
        results = reply["ok"]
        self.assertEqual(
            [(r["path"], r["outcome"], r["message"]) for r in results],
            [("a", "completed", None), ("changed.txt", "completed", None),
             ("new.txt", "completed", None), ("a/b", "completed", None),
             ("a/empty", "completed", None), ("a/b/deep.bin", "completed", None),
             ("x/y/z.txt", "completed", None), ("x/y", "completed", None),
             ("gone.txt", "completed", None), ("x", "completed", None)])
        self.assertEqual(results[0]["target"], R + "/a")
        self.assertEqual(tree(R), tree(L))
        # File rows always report; the first row and the last one always do too.
        progress = self.apply_progress("apply")
        self.assertEqual(progress[0], {"phase": "apply", "opId": "apply", "completed": 0,
                                       "total": 10, "path": "a"})
        self.assertEqual(progress[-1]["completed"], 9)
        reported = [p["path"] for p in progress]
        for path in ("changed.txt", "new.txt", "a/b/deep.bin"):
            self.assertIn(path, reported)

    def test_refusals_before_anything_is_written(self):
        L, R = self.local, self.remote
        write(L + "/new.txt", b"new")
        write(R + "/old.txt", b"old")
        before = tree(R)
        comparison = self.compare()
        plan_id = comparison["planId"]
        # A delete the user did not confirm; the plan is used up all the same.
        self.assertEqual(self.sync(plan_id, ["new.txt", "old.txt"], allow_deletes=False),
                         {"error": {"code": "error.fallback",
                                    "detail": "mirror deletions require explicit confirmation"}})
        self.assertEqual(tree(R), before)
        expired = {"error": {"code": "error.fallback",
                             "detail": "comparison expired; compare again"}}
        self.assertEqual(self.sync(plan_id, ["new.txt"]), expired)

        # A local edit after the comparison refuses the whole apply.
        comparison = self.compare()
        write(L + "/new.txt", b"edited after the comparison", mtime=T0 + 60)
        self.assertEqual(self.sync(comparison["planId"], self.applicable(comparison)),
                         {"error": {"code": "error.fallback",
                                    "detail": "directories changed since comparison; compare again"}})
        self.assertEqual(tree(R), before)

        # Applied once it succeeds; the same plan again is expired.
        comparison = self.compare(mirror=False)
        plan_id = comparison["planId"]
        self.assertEqual(self.sync(plan_id, ["new.txt"])["ok"][0]["outcome"], "completed")
        self.assertEqual(self.sync(plan_id, ["new.txt"]), expired)

    def test_a_target_edited_during_its_copy_fails_that_row_and_keeps_the_edit(self):
        write(self.local + "/report.bin", os.urandom(200_000))
        write(self.remote + "/report.bin", b"the compared remote copy")
        write(self.local + "/after.txt", b"after")
        self.assertIn("ok", self.d.call("transfer_limits", {"limits": {"bytesPerSecond": 40_000}}))
        comparison = self.compare(mirror=False)
        request = self.d.send("sftp_sync", {"opId": "edit", "planId": comparison["planId"],
                                            "selected": ["report.bin", "after.txt"],
                                            "allowDeletes": False})
        # Progress of report.bin's own copy: after.txt's comes first and ends at once, and an
        # edit made then would be caught by the row's checks before the copy starts.
        self.d.wait_event(lambda line: line["event"].startswith("transfer://")
                          and line["payload"].get("total") == 200_000
                          and line["payload"].get("transferred", 0) > 0, timeout=120)
        write(self.remote + "/report.bin", b"edited on the server while the copy ran")
        reply = self.d.reply(request, timeout=300)
        # The transfer's own error, as its commit check reported it.
        self.assertEqual([(r["path"], r["outcome"], r["message"]) for r in reply["ok"]], [
            ("after.txt", "completed", None),
            ("report.bin", "failed", "error.fallback: path changed during sync; compare again: "
             + self.remote + "/report.bin")])
        self.assertEqual(tree(self.remote)["report.bin"],
                         b"edited on the server while the copy ran")
        # Refused at the commit: the partial stays, as after any refused commit.
        self.assertEqual(len([name for name in os.listdir(self.remote)
                              if name.startswith("report.bin.") and name.endswith(".ombrel-part")]),
                         1)

    def test_mirror_deleting_most_target_files_needs_the_count_confirmed(self):
        write(self.remote + "/a.txt", b"a")
        write(self.remote + "/d/b.txt", b"b")
        comparison = self.compare()
        selected = self.applicable(comparison)
        self.assertEqual(self.sync(comparison["planId"], selected),
                         {"error": {"code": "error.fallback",
                                    "detail": "sync halted: would delete 2 of 2 files on the "
                                              "remote side; nothing was deleted"}})
        self.assertEqual(tree(self.remote), {"a.txt": b"a", "d": None, "d/b.txt": b"b"})

        # A count below what would go is no answer to the question.
        comparison = self.compare()
        reply = self.d.call("sftp_sync", {"opId": "apply", "planId": comparison["planId"],
                                          "selected": selected, "allowDeletes": True,
                                          "confirmedDeletes": 1}, timeout=300)
        self.assertEqual(reply["error"]["detail"], "sync halted: would delete 2 of 2 files on "
                                                   "the remote side; nothing was deleted")
        comparison = self.compare()
        reply = self.d.call("sftp_sync", {"opId": "apply", "planId": comparison["planId"],
                                          "selected": selected, "allowDeletes": True,
                                          "confirmedDeletes": 2}, timeout=300)
        self.assertEqual([(r["path"], r["outcome"]) for r in reply["ok"]],
                         [("d/b.txt", "completed"), ("a.txt", "completed"), ("d", "completed")])
        self.assertEqual(tree(self.remote), {})

    def test_cancel_during_a_copy_cancels_it_and_the_rows_after_it(self):
        write(self.local + "/big.bin", os.urandom(400_000))
        write(self.local + "/later.txt", b"later")
        limits = self.d.call("transfer_limits", {"limits": {"bytesPerSecond": 20_000}})
        self.assertIn("ok", limits, limits)
        comparison = self.compare()
        request = self.d.send("sftp_sync", {"opId": "slow", "planId": comparison["planId"],
                                            "selected": ["big.bin", "later.txt"],
                                            "allowDeletes": False})
        # Once big.bin's transfer reports bytes moved, the copy is under way.
        self.d.wait_event(lambda line: line["event"].startswith("transfer://")
                          and line["payload"].get("transferred", 0) > 0, timeout=120)
        self.d.send("file_operation_cancel", {"opId": "slow"})
        reply = self.d.reply(request, timeout=120)
        self.assertEqual([(r["path"], r["outcome"]) for r in reply["ok"]],
                         [("big.bin", "cancelled"), ("later.txt", "cancelled")])
        self.assertEqual(reply["ok"][1]["message"], "sftp.sync_cancelled")
        self.assertNotIn("big.bin", tree(self.remote))
        self.assertNotIn("later.txt", tree(self.remote))
