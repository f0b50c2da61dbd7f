"""Rule runs through ombrel-headless against a private sshd: the scheduler picks a saved rule
on its host's file session and each run copies what changed since the last one, both ways;
conflicts leave both copies alone; names never synced are in every run's results; deletions
follow propagateDeletes; an offline host waits and resumes; an emptied root, or deleting
most synchronised files, halts a run until the user lets one run go on; a journal that can
no longer be written stops every rule."""

import json
import os
import queue
import shutil
import tempfile
import time

from connection_driver import Driver
from headless import Headless
from sshd_peer import SharedSshdTest
from tree_files import T0, write
import waiting

HOST = "web1"
CONFLICT = ("conflict: both sides changed, target-only edit, type mismatch or deletion not "
            "authorized; neither copy overwritten")
LIMIT = 90  # generous: CI machines are slow and loaded


def read(path):
    with open(path, "rb") as f:
        return f.read()


def files(root):
    found = {}
    for folder, _, names in os.walk(root):
        for name in names:
            full = os.path.join(folder, name)
            found[os.path.relpath(full, root)] = read(full)
    return found


def wait_until(condition, what, timeout=LIMIT):
    if not waiting.wait_until(condition, timeout, interval=0.1):
        raise AssertionError("not within %s s: %s" % (timeout, what))


class SyncRuleRunsTest(SharedSshdTest):
    def setUp(self):
        self.peer.start()  # a test before may have stopped it
        self.root = tempfile.mkdtemp(prefix="ombrel-rule-runs-")
        self.addCleanup(shutil.rmtree, self.root, True)
        home = os.path.join(self.root, "home")
        self.journal = os.path.join(home, "data", "cn.brightfen.ombrel", "sync-rules.json")
        self.h = Headless("--test-commands", "--host-monitor=off", "--time-scale=0.5", home=home,
                          stderr_path=os.environ.get("OMBREL_RULE_RUNS_STDERR"))
        self.addCleanup(self.h.__exit__, None, None, None)
        self.d = Driver(self.h)
        self.d.file_session(self.peer.host_profile(HOST))
        self.seen = 0  # events before this index were looked at by an earlier wait

    def roots(self, name):
        local = os.path.join(self.root, name, "local")
        remote = os.path.join(self.root, name, "remote")
        os.makedirs(local)
        os.makedirs(remote)
        return local, remote

    def save(self, rule_id, local, remote, **overrides):
        rule = {"id": rule_id, "name": rule_id, "hostId": HOST, "hostName": HOST,
                "localPath": local, "remotePath": remote, "mode": "both", "excludes": [],
                "intervalSeconds": 2, "enabled": True, "propagateDeletes": False,
                "conflictPolicy": "manual"}
        rule.update(overrides)
        reply = self.d.call("sync_rule_save", {"rule": rule})
        self.assertIn("ok", reply, reply)

    def next_state(self, rule_id, predicate=lambda s: True, timeout=LIMIT):
        """The first "sync://rules" payload of the rule, after the ones already seen, that
        satisfies `predicate`."""
        deadline = time.monotonic() + timeout
        while True:
            while self.seen < len(self.d.events):
                line = self.d.events[self.seen]
                self.seen += 1
                if line["event"] != "sync://rules":
                    continue
                payload = line["payload"]
                if payload["rule"]["id"] == rule_id and predicate(payload):
                    return payload
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("no such sync://rules state of %s within %s s; last: %r"
                                     % (rule_id, timeout, self.states(rule_id)[-3:]))
            self.collect(min(left, 1.0))

    def collect(self, seconds):
        """Events that arrive within `seconds` join self.d.events."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            try:
                line = self.h.next_line(max(0.05, deadline - time.monotonic()))
            except queue.Empty:
                return
            if "event" in line:
                line["_t"] = time.monotonic()
                self.d.events.append(line)

    def copied(self, rule_id, *paths):
        """The run that copied exactly `paths`."""
        return self.next_state(rule_id, lambda s: [(r["path"], r["outcome"]) for r in s["results"]]
                               == [(p, "completed") for p in paths])

    def states(self, rule_id):
        return [e["payload"] for e in self.d.events if e["event"] == "sync://rules"
                and e["payload"]["rule"]["id"] == rule_id]

    def settled(self, rule_id):
        """The first finished run that copied something, then the first quiet one after it."""
        state = self.next_state(rule_id, lambda s: s["lastRun"] is not None)
        self.assertEqual(state["status"], "watching", state)
        self.assertIsNone(state["error"])
        return state

    def test_first_run_copies_both_ways_and_later_edits_follow(self):
        L, R = self.roots("both")
        write(L + "/local.txt", b"from the local side")
        write(L + "/docs/deep/a.bin", os.urandom(50_000))
        write(R + "/remote.txt", b"from the server")
        write(L + "/same.txt", b"same")
        write(R + "/same.txt", b"same")
        self.save("both", L, R)

        state = self.settled("both")
        expected = {"local.txt": b"from the local side", "remote.txt": b"from the server",
                    "same.txt": b"same", "docs/deep/a.bin": read(L + "/docs/deep/a.bin")}
        # Uploads and downloads of one run may report in two events; wait for the files.
        wait_until(lambda: files(L) == expected and files(R) == expected, "both trees equal")
        self.assertNotIn("same.txt", [r["path"] for r in state["results"]],
                         "an equal file gets a baseline without a copy")
        with open(self.journal) as f:
            baseline = json.load(f)["records"][0]["baseline"]
        self.assertTrue({"local.txt", "remote.txt", "same.txt", "docs/deep/a.bin"} <= set(baseline))

        write(L + "/local.txt", b"edited here", mtime=T0 + 100)
        self.copied("both", "local.txt")
        self.assertEqual(read(R + "/local.txt"), b"edited here")

        write(R + "/remote.txt", b"edited there", mtime=T0 + 200)
        state = self.copied("both", "remote.txt")
        self.assertEqual(state["status"], "watching")
        self.assertEqual(read(L + "/remote.txt"), b"edited there")
        self.assertEqual(os.stat(L + "/remote.txt").st_mtime, T0 + 200)

    def test_names_that_cannot_be_synced_are_in_the_results_of_every_run(self):
        L, R = self.roots("names")
        Lb, Rb = os.fsencode(L), os.fsencode(R)
        write(L + "/ok.txt", b"ok")
        write(Lb + b"/back\\slash.txt")
        write(Lb + b"/caf\xe9.txt")
        write(Lb + b"/skip\xff.tmp")  # excluded before its name is judged
        write(Rb + b"/r\\name")
        write(Rb + b"/na\xefve/inner.txt")
        self.save("names", L, R, excludes=["*.tmp"])

        def record(path, message):
            return {"path": path, "target": None, "outcome": "skipped",
                    "message": "name %s; never synced" % message}
        unsyncable = [record("back\\slash.txt", "contains a backslash"),
                      record("caf\\xE9.txt", "is not valid UTF-8"),
                      record("na\\xEFve", "is not valid UTF-8"),
                      record("r\\name", "contains a backslash")]
        state = self.settled("names")
        self.assertEqual([r for r in state["results"] if r["outcome"] == "skipped"], unsyncable)
        wait_until(lambda: files(R).get("ok.txt") == b"ok", "the copy of ok.txt")
        self.assertEqual(set(os.listdir(Lb)), {b"ok.txt", b"back\\slash.txt", b"caf\xe9.txt",
                                               b"skip\xff.tmp"}, "nothing came down")
        self.assertEqual(set(os.listdir(Rb)), {b"ok.txt", b"r\\name", b"na\xefve"})

        # Such names changing under the watch leave the runs going, and a new one is listed.
        since = len(self.states("names"))
        write(Lb + b"/back\\slash.txt", b"edited", mtime=T0 + 5)
        write(Lb + b"/new\xff", b"new")
        write(L + "/ok.txt", b"ok, edited", mtime=T0 + 10)
        self.next_state("names", lambda s: [r["path"] for r in s["results"]
                                            if r["outcome"] == "completed"] == ["ok.txt"])
        self.next_state("names", lambda s: record("new\\xFF", "is not valid UTF-8")
                        in s["results"])
        self.assertEqual(read(R + "/ok.txt"), b"ok, edited")
        self.assertEqual([(s["status"], s["error"]) for s in self.states("names")[since:]
                          if s["status"] == "error" or s["error"]], [])

    def test_both_sides_edited_under_manual_is_a_conflict_that_touches_neither(self):
        L, R = self.roots("conflict")
        write(L + "/x.txt", b"original")
        self.save("conflict", L, R)
        self.settled("conflict")
        wait_until(lambda: os.path.exists(R + "/x.txt"), "the first copy")

        write(L + "/x.txt", b"local edit", mtime=T0 + 10)
        write(R + "/x.txt", b"remote edit!", mtime=T0 + 20)
        state = self.next_state("conflict", lambda s: s["status"] == "conflict")
        self.assertEqual(state["results"], [{"path": "x.txt", "target": None,
                                             "outcome": "failed", "message": CONFLICT}])
        # The next run reports the same conflict: nothing was settled in between.
        self.next_state("conflict", lambda s: s["status"] == "conflict")
        self.assertEqual(read(L + "/x.txt"), b"local edit")
        self.assertEqual(read(R + "/x.txt"), b"remote edit!")

    def test_deletions_reach_the_other_side_only_when_allowed(self):
        Lk, Rk = self.roots("keep")
        Ld, Rd = self.roots("delete")
        for root in (Lk, Ld):
            write(root + "/gone.txt", b"to be deleted")
            write(root + "/stays.txt", b"stays")
        write(Ld + "/other.txt", b"other")  # a root left empty would halt the deletion
        self.save("keep", Lk, Rk)
        self.save("delete", Ld, Rd, propagateDeletes=True)
        self.settled("keep")
        self.settled("delete")
        wait_until(lambda: len(files(Rk)) == 2 and len(files(Rd)) == 3, "the first copies")

        os.remove(Lk + "/gone.txt")
        os.remove(Ld + "/gone.txt")
        kept = self.next_state("keep", lambda s: s["status"] == "conflict")
        self.assertEqual([(r["path"], r["message"]) for r in kept["results"]],
                         [("gone.txt", CONFLICT)])
        self.assertEqual(read(Rk + "/gone.txt"), b"to be deleted")
        deleted = self.copied("delete", "gone.txt")
        self.assertEqual(deleted["status"], "watching")
        self.assertEqual(files(Rd), {"stays.txt": b"stays", "other.txt": b"other"})

        os.remove(Rd + "/stays.txt")
        self.copied("delete", "stays.txt")
        self.assertEqual(files(Ld), {"other.txt": b"other"},
                         "a remote deletion reaches the local side")

    def test_emptied_local_root_halts_the_run_and_the_server_keeps_everything(self):
        L, R = self.roots("emptied")
        write(L + "/a.txt", b"a")
        write(L + "/sub/b.txt", b"b")
        self.save("emptied", L, R, propagateDeletes=True)
        self.settled("emptied")
        wait_until(lambda: len(files(R)) == 2, "the first copies")

        shutil.rmtree(L + "/sub")
        os.remove(L + "/a.txt")
        state = self.next_state("emptied", lambda s: s["status"] == "error")
        self.assertEqual(state["error"],
                         "error.fallback: sync halted: local root is empty; would delete 2 of 2 "
                         "files on the remote side; nothing was deleted")
        self.assertEqual(files(R), {"a.txt": b"a", "sub/b.txt": b"b"})

    def test_deleting_most_synced_files_halts_until_the_user_lets_one_run_go_on(self):
        L, R = self.roots("wiped")
        Lf, Rf = self.roots("few")
        for root in (L, Lf):
            for name in ("a.txt", "b.txt", "sub/c.txt", "d.txt"):
                write(root + "/" + name, name.encode())
        self.save("wiped", L, R, propagateDeletes=True)
        self.save("few", Lf, Rf, propagateDeletes=True)
        self.settled("wiped")
        self.settled("few")
        wait_until(lambda: len(files(R)) == 4 and len(files(Rf)) == 4, "the first copies")

        # Half of the files is an ordinary deletion.
        os.remove(Lf + "/a.txt")
        os.remove(Lf + "/sub/c.txt")
        self.copied("few", "sub/c.txt", "a.txt")  # deletes run deepest first
        self.assertEqual(sorted(files(Rf)), ["b.txt", "d.txt"])

        # A wiped folder with one new file would take every synchronised file with it.
        for name in ("a.txt", "b.txt", "d.txt"):
            os.remove(L + "/" + name)
        shutil.rmtree(L + "/sub")
        write(L + "/new-after-wipe.txt", b"new")
        halted = ("error.fallback: sync halted: would delete 4 of 4 files on the remote side; "
                  "nothing was deleted")
        # A run between the deletions and the new file halts on the empty root instead.
        state = self.next_state("wiped", lambda s: s["error"] == halted)
        self.assertEqual(state["status"], "error")
        self.assertEqual(sorted(files(R)), ["a.txt", "b.txt", "d.txt", "sub/c.txt"],
                         "nothing deleted, nothing copied")

        self.assertIn("ok", self.d.call("sync_rule_scan", {"ruleId": "wiped",
                                                           "confirmedDeletes": 4}))
        state = self.next_state("wiped", lambda s: s["status"] == "watching")
        self.assertIsNone(state["error"])
        self.assertEqual(files(R), {"new-after-wipe.txt": b"new"})

    def test_stopped_server_makes_the_rule_wait_and_it_resumes_when_back(self):
        L, R = self.roots("offline")
        write(L + "/a.txt", b"before")
        self.save("offline", L, R)
        self.settled("offline")
        wait_until(lambda: os.path.exists(R + "/a.txt"), "the first copy")

        self.peer.stop()  # the listener and its sessions, by their pids
        self.next_state("offline", lambda s: s["status"] == "waiting")
        write(L + "/a.txt", b"written while the server was away", mtime=T0 + 50)
        self.peer.start()
        self.next_state("offline", lambda s: s["status"] == "watching", timeout=2 * LIMIT)
        wait_until(lambda: read(R + "/a.txt") == b"written while the server was away",
                   "the edit made while the server was away")

    def test_journal_that_cannot_be_saved_stops_every_rule(self):
        L, R = self.roots("journal")
        write(L + "/a.txt", b"a")
        self.save("journal", L, R)
        self.settled("journal")
        wait_until(lambda: os.path.exists(R + "/a.txt"), "the first copy")

        # A folder in the journal's place: the rename over it fails, even for root.
        os.remove(self.journal)
        os.makedirs(os.path.join(self.journal, "blocker"))
        write(L + "/a.txt", b"edited", mtime=T0 + 30)
        state = self.next_state("journal", lambda s: s["status"] == "error")
        self.assertTrue(state["error"].startswith("sync journal: "), state)

        # No rule runs any more: a later edit stays local for several intervals.
        write(L + "/late.txt", b"late")
        count = len(self.states("journal"))
        self.collect(8)  # four intervals
        self.assertEqual(len(self.states("journal")), count)
        self.assertFalse(os.path.exists(R + "/late.txt"))
