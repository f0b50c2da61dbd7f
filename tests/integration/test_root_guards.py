"""The root guards through ombrel-headless: the remote deletes refuse every spelling of the
server's "/" (by the server's REALPATH), a mirror apply refuses a root that resolves to "/"
on either side, and a sync rule refuses a local root linked to "/". The server is chrooted
into a scratch folder and the local cases select no rows, so a missing guard can only cost
the scratch folder."""

import os
import shutil
import tempfile
import unittest

from chrooted_sftp import assert_inside_the_jail, chrooted_sftp_peer
from connection_driver import Driver
from headless import Headless
from progress_events import progress_of

ROOT_REFUSAL = {"code": "error.fallback", "detail": "cannot operate on a filesystem root"}
MIRROR_REFUSAL = {"code": "error.fallback",
                  "detail": "mirror sync cannot target a filesystem root"}
INVALID_RULE = {"code": "error.fallback",
                "detail": "invalid sync rule; use absolute non-root directories and a "
                          "2\u20133600 second interval"}


def write(path, data=b""):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


class ChrootedRootGuards(unittest.TestCase):
    def setUp(self):
        self.jail, peer = chrooted_sftp_peer(self)
        write(os.path.join(self.jail, "scratch", "kept"), b"x")
        os.symlink("/", os.path.join(self.jail, "to-root"))
        self.local = tempfile.mkdtemp(prefix="ombrel-roots-")
        self.addCleanup(shutil.rmtree, self.local, True)
        self.h = Headless("--test-commands", "--host-monitor=off")
        self.addCleanup(self.h.__exit__, None, None, None)
        self.d = Driver(self.h)
        self.sid = self.d.file_session(peer.host_profile("jail"))
        assert_inside_the_jail(self, self.d, self.sid, ["scratch", "to-root"])

    def assert_jail_untouched(self):
        self.assertTrue(os.path.isfile(os.path.join(self.jail, "scratch", "kept")))
        self.assertTrue(os.path.islink(os.path.join(self.jail, "to-root")))

    def call(self, cmd, args):
        reply = self.d.call(cmd, dict(args, sessionId=self.sid), timeout=120)
        return {k: v for k, v in reply.items() if k != "id"}

    def test_remote_deletes_refuse_every_spelling_of_the_root(self):
        spellings = ["/", "//", "/..", "/scratch/..", "/./", "/to-root/"]
        for n, spelling in enumerate(spellings):
            with self.subTest(spelling=spelling):
                self.assertEqual(self.call("sftp_delete", {"path": spelling}),
                                 {"error": ROOT_REFUSAL})
                op = "one-%d" % n
                self.assertEqual(self.call("sftp_delete_with_progress",
                                           {"opId": op, "path": spelling}),
                                 {"error": ROOT_REFUSAL})
                self.assertEqual(progress_of(self.d, op)[-1]["error"],
                                 "error.fallback: cannot operate on a filesystem root")
                # The whole list is refused before its first path is touched.
                self.assertEqual(self.call("sftp_delete_many_with_progress",
                                           {"opId": "many-%d" % n,
                                            "paths": ["/scratch/kept", spelling]}),
                                 {"error": ROOT_REFUSAL})
                self.assert_jail_untouched()
        # A link to the root is still removable as the link it is.
        self.assertEqual(self.call("sftp_delete", {"path": "/to-root"}), {"ok": None})
        self.assertFalse(os.path.lexists(os.path.join(self.jail, "to-root")))
        self.assertTrue(os.path.isfile(os.path.join(self.jail, "scratch", "kept")))

    def compare(self, local, remote, direction, excludes):
        request = {"opId": "cmp", "sessionId": self.sid, "localPath": local,
                   "remotePath": remote, "direction": direction, "excludes": excludes,
                   "mirror": True, "presentation": {}}
        reply = self.d.call("sftp_compare", {"request": request}, timeout=120)
        self.assertIn("ok", reply, reply)
        return reply["ok"]

    def sync(self, plan, selected):
        reply = self.d.call("sftp_sync", {"opId": "apply", "planId": plan["planId"],
                                          "selected": selected, "allowDeletes": True},
                            timeout=120)
        return {k: v for k, v in reply.items() if k != "id"}

    def test_a_mirror_refuses_roots_that_resolve_to_the_root(self):
        # Remote: "/scratch/.." is spelled like a folder and names the jail's "/"; the plan
        # would delete everything in it.
        empty = os.path.join(self.local, "empty")
        os.mkdir(empty)
        plan = self.compare(empty, "/scratch/..", "upload", [])
        deletes = [c["path"] for c in plan["changes"] if c["action"] == "delete"]
        self.assertIn("scratch/kept", deletes)
        self.assertEqual(self.sync(plan, deletes), {"error": MIRROR_REFUSAL})
        self.assert_jail_untouched()

        # Local: a link to "/" is read through. Everything is excluded and no row is
        # selected, so nothing of the machine could be written even without the guard.
        to_root = os.path.join(self.local, "to-root")
        os.symlink("/", to_root)
        for local in (to_root, to_root + "/"):
            with self.subTest(local=local):
                plan = self.compare(local, "/scratch", "download", ["*"])
                self.assertEqual(self.sync(plan, []), {"error": MIRROR_REFUSAL})


class LocalRootGuards(unittest.TestCase):
    def test_a_sync_rule_refuses_a_local_root_linked_to_the_root(self):
        # Disabled and for an unknown host: a rule that got through could never run.
        folder = tempfile.mkdtemp(prefix="ombrel-roots-")
        self.addCleanup(shutil.rmtree, folder, True)
        to_root = os.path.join(folder, "to-root")
        os.symlink("/", to_root)
        rule = {"id": "r", "name": "Docs", "hostId": "nowhere", "hostName": "nowhere",
                "remotePath": "/srv/docs", "mode": "both", "excludes": [],
                "intervalSeconds": 60, "enabled": False, "propagateDeletes": False,
                "conflictPolicy": "manual"}
        with Headless("--test-commands", "--host-monitor=off") as h:
            for local in (to_root, to_root + "/"):
                with self.subTest(local=local):
                    reply = h.call("sync_rule_save", {"rule": dict(rule, localPath=local)})
                    self.assertEqual(reply.get("error"), INVALID_RULE)
            reply = h.call("sync_rule_save", {"rule": dict(rule, localPath=folder)})
            self.assertIn("ok", reply, reply)


if __name__ == "__main__":
    unittest.main()
