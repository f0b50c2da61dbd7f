"""Remote deletion and folder creation through ombrel-headless on a connection_ensure'd file
session of a private sshd: the trees on disk, the answers and the "fs-progress://" events."""

import os
import stat

from progress_events import call_cancelling, progress_of, without_time
from remote_session_case import RemoteSessionCase


def make_tree(root, dirs, subdirs, files):
    """`dirs` folders of `subdirs` folders of `files` files; the number of entries made."""
    os.mkdir(root)
    for i in range(dirs):
        for j in range(subdirs):
            leaf = os.path.join(root, "d%d" % i, "e%d" % j)
            os.makedirs(leaf)
            for k in range(files):
                with open(os.path.join(leaf, "f%d" % k), "wb"):
                    pass
    return 1 + dirs + dirs * subdirs + dirs * subdirs * files


def count_entries(root):
    if not os.path.lexists(root):
        return 0
    return 1 + sum(len(dirs) + len(files) for _, dirs, files in os.walk(root))


class RemoteTreeCommandsTest(RemoteSessionCase):
    folder_prefix = "ombrel-remote-tree-"

    def test_a_large_tree_deleted_with_progress_links_unlinked_not_followed(self):
        tree = os.path.join(self.root, "tree")
        entries = make_tree(tree, 10, 10, 20)
        self.assertGreaterEqual(entries, 2000)
        outside = os.path.join(self.root, "outside")
        os.mkdir(outside)
        open(os.path.join(outside, "kept"), "wb").close()
        os.symlink(outside, os.path.join(tree, "d0", "link"))

        self.assertEqual(self.call("sftp_delete_with_progress", opId="big", path=tree), {"ok": None})
        self.assertFalse(os.path.lexists(tree))
        self.assertTrue(os.path.exists(os.path.join(outside, "kept")))
        events = progress_of(self.d, "big")
        first, last, working = events[0], events[-1], events[1:-1]
        self.assertEqual(without_time([first]),
                         [{"completed": 0, "total": 0, "currentPath": tree, "stage": "scanning"}])
        self.assertEqual(without_time([last]), [{"completed": entries + 1, "total": entries + 1,
                                                "currentPath": tree, "stage": "finalizing",
                                                "done": True}])
        self.assertTrue(all(e["stage"] == "working" and e["total"] == 0 for e in working))
        counts = [e["completed"] for e in working]
        self.assertEqual(counts, sorted(counts))
        # At most one "working" event per 80 ms: never one per removal.
        seconds = last["_t"] - first["_t"]
        self.assertLessEqual(len(working), seconds / 0.08 + 2, (len(working), seconds))

    def test_a_cancelled_deletion_keeps_what_it_removed(self):
        tree = os.path.join(self.root, "tree")
        entries = make_tree(tree, 10, 20, 20)
        reply = call_cancelling(self.d, "sftp_delete_with_progress",
                                {"opId": "stop", "sessionId": self.sid, "path": tree}, "stop")
        self.assertEqual(reply, {"ok": None})
        last = without_time(progress_of(self.d, "stop"))[-1]
        removed = entries - count_entries(tree)
        self.assertEqual(last, {"completed": removed, "total": 0, "currentPath": tree,
                                "stage": "finalizing", "done": True, "cancelled": True})
        self.assertGreater(removed, 0)
        self.assertTrue(os.path.isdir(tree))

    def test_failures_empty_lists_and_the_plain_delete(self):
        missing = os.path.join(self.root, "missing")
        text = "readdir %s failed: No such file (server provided no detail)" % missing
        self.assertEqual(self.call("sftp_delete_with_progress", opId="m", path=missing),
                         {"error": {"code": "error.fallback", "detail": text}})
        self.assertEqual(without_time(progress_of(self.d, "m")), [
            {"completed": 0, "total": 0, "currentPath": missing, "stage": "scanning"},
            {"completed": 0, "total": 0, "currentPath": missing, "stage": "finalizing",
             "done": True, "error": "error.fallback: " + text}])

        self.assertEqual(self.call("sftp_delete_many_with_progress", opId="none", paths=[]),
                         {"ok": None})
        self.assertEqual(without_time(progress_of(self.d, "none")), [
            {"completed": 0, "total": 0, "currentPath": "", "stage": "scanning"},
            {"completed": 0, "total": 0, "currentPath": "", "stage": "finalizing", "done": True}])

        a, b = os.path.join(self.root, "a"), os.path.join(self.root, "b")
        make_tree(a, 2, 2, 2)
        open(b, "wb").close()
        self.assertEqual(self.call("sftp_delete_many_with_progress", opId="two", paths=[b, a]),
                         {"ok": None})
        self.assertFalse(os.path.lexists(a) or os.path.lexists(b))
        self.assertEqual(progress_of(self.d, "two")[-1]["completed"], 16)

        tree = os.path.join(self.root, "plain")
        make_tree(tree, 3, 3, 3)
        os.symlink(self.root, os.path.join(tree, "up"))
        self.assertEqual(self.call("sftp_delete", path=tree), {"ok": None})
        self.assertFalse(os.path.lexists(tree))
        self.assertEqual(self.call("sftp_delete", path=missing),
                         {"error": {"code": "error.fallback", "detail": text}})

        reply = self.d.call("sftp_delete_with_progress",
                            {"opId": "nosession", "sessionId": "nope", "path": self.root})
        self.assertEqual(reply["error"], {"code": "sftp.ssh_session_not_found", "detail": "nope"})
        self.assertEqual(progress_of(self.d, "nosession"), [])
        self.assertTrue(os.path.isdir(self.root))

    def test_mkdir_with_progress(self):
        target = os.path.join(self.root, "a", "b", "c")
        os.mkdir(os.path.join(self.root, "a"))
        self.assertEqual(self.call("sftp_mkdir_with_progress", opId="mk", path=target),
                         {"ok": None})
        b = os.path.join(self.root, "a", "b")
        for made in (b, target):
            self.assertEqual(stat.S_IMODE(os.stat(made).st_mode), 0o755)
        self.assertEqual(without_time(progress_of(self.d, "mk")), [
            {"completed": 0, "total": 0, "currentPath": target, "stage": "scanning"},
            {"completed": 0, "total": 2, "currentPath": target, "stage": "working"},
            {"completed": 1, "total": 2, "currentPath": b, "stage": "working"},
            {"completed": 2, "total": 2, "currentPath": target, "stage": "working"},
            {"completed": 2, "total": 2, "currentPath": target, "stage": "finalizing",
             "done": True}])

        a_file = os.path.join(self.root, "file")
        open(a_file, "wb").close()
        self.assertEqual(self.call("sftp_mkdir_with_progress", opId="f", path=a_file),
                         {"ok": None})
        self.assertTrue(os.path.isfile(a_file))
        self.assertEqual(without_time(progress_of(self.d, "f")), [
            {"completed": 0, "total": 0, "currentPath": a_file, "stage": "scanning"},
            {"completed": 0, "total": 0, "currentPath": a_file, "stage": "finalizing",
             "done": True}])

        under_file = os.path.join(a_file, "x")
        reply = self.call("sftp_mkdir_with_progress", opId="u", path=under_file)
        self.assertEqual(reply["error"]["code"], "error.fallback")
        self.assertTrue(reply["error"]["detail"].startswith("mkdir %s failed: " % under_file),
                        reply)
        self.assertEqual(progress_of(self.d, "u")[-1]["error"],
                         "error.fallback: " + reply["error"]["detail"])
