"""fs_delete_with_progress, fs_mkdir_with_progress and fsop_cancel through ombrel-headless in
throw-away folders: the order of removals and creations, their events, links unlinked and
never followed, a cancel midway, and a non-folder in the way of a folder."""

import os

from connection_driver import Driver
from headless import Headless
from local_folder_case import LocalFolderCase
from progress_events import call_cancelling, progress_of, without_time


def os_error(number):
    return "%s (os error %d)" % (os.strerror(number), number)


class LocalProgressCommands(LocalFolderCase):
    folder_prefix = "ombrel-progress-"

    def setUp(self):
        super().setUp()
        self.h = Headless()
        self.addCleanup(self.h.__exit__, None, None, None)
        self.d = Driver(self.h)

    def call(self, cmd, **args):
        reply = self.d.call(cmd, args, timeout=120)
        return {k: v for k, v in reply.items() if k != "id"}

    def events(self, op_id):
        return without_time(progress_of(self.d, op_id))

    def test_delete_removes_files_first_then_folders_innermost_first(self):
        top = self.path("top")
        os.makedirs(self.path("top", "sub"))
        os.makedirs(self.path("outside", "inner"))
        for name in ("top/a", "top/b", "top/sub/c", "outside/inner/kept"):
            open(self.path(name), "wb").close()
        os.symlink(self.path("outside"), self.path("top", "sub", "link"))

        self.assertEqual(self.call("fs_delete_with_progress", opId="del", path=top), {"ok": None})
        self.assertFalse(os.path.lexists(top))
        self.assertTrue(os.path.exists(self.path("outside", "inner", "kept")))
        events = self.events("del")
        self.assertEqual(events[0], {"completed": 0, "total": 0, "currentPath": top,
                                     "stage": "scanning"})
        self.assertEqual(events[1], {"completed": 0, "total": 6, "currentPath": top,
                                     "stage": "working"})
        self.assertEqual(events[-1], {"completed": 6, "total": 6, "currentPath": top,
                                      "stage": "finalizing", "done": True})
        working = events[2:-1]
        self.assertEqual([e["completed"] for e in working], [1, 2, 3, 4, 5, 6])
        self.assertEqual(sorted(e["currentPath"] for e in working[:4]),
                         sorted(self.path(n) for n in ("top/a", "top/b", "top/sub/c",
                                                       "top/sub/link")))
        self.assertEqual([e["currentPath"] for e in working[4:]], [self.path("top", "sub"), top])

        missing = self.path("missing")
        self.assertEqual(self.call("fs_delete_with_progress", opId="m", path=missing),
                         {"ok": None})
        self.assertEqual([(e["stage"], e["total"]) for e in self.events("m")],
                         [("scanning", 0), ("working", 0), ("finalizing", 0)])

    def test_a_cancelled_delete_keeps_what_it_removed(self):
        top = self.path("big")
        for i in range(20):
            os.makedirs(self.path("big", "d%d" % i))
            for k in range(200):
                open(self.path("big", "d%d" % i, "f%d" % k), "wb").close()
        entries = 1 + 20 + 20 * 200
        reply = call_cancelling(self.d, "fs_delete_with_progress", {"opId": "c", "path": top}, "c")
        self.assertEqual(reply, {"error": {"code": "error.fallback", "detail": "cancelled"}})
        left = 1 + sum(len(ds) + len(fs) for _, ds, fs in os.walk(top))
        last = self.events("c")[-1]
        self.assertEqual(last, {"completed": entries - left, "total": entries, "currentPath": top,
                                "stage": "finalizing", "done": True, "cancelled": True})
        self.assertGreater(entries - left, 0)
        self.assertTrue(os.path.isdir(top))
        self.assertEqual(self.call("fsop_cancel", opId="c"), {"ok": None})

    def test_mkdir_creates_the_missing_folders_outermost_first(self):
        target = self.path("a", "b", "c")
        os.mkdir(self.path("a"))
        self.assertEqual(self.call("fs_mkdir_with_progress", opId="mk", path=target), {"ok": None})
        self.assertTrue(os.path.isdir(target))
        self.assertEqual(self.events("mk"), [
            {"completed": 0, "total": 0, "currentPath": target, "stage": "scanning"},
            {"completed": 0, "total": 2, "currentPath": target, "stage": "working"},
            {"completed": 1, "total": 2, "currentPath": self.path("a", "b"), "stage": "working"},
            {"completed": 2, "total": 2, "currentPath": target, "stage": "working"},
            {"completed": 2, "total": 2, "currentPath": target, "stage": "finalizing",
             "done": True}])

        self.assertEqual(self.call("fs_mkdir_with_progress", opId="again", path=target),
                         {"ok": None})
        self.assertEqual([e["stage"] for e in self.events("again")], ["scanning", "finalizing"])

        a_file = self.path("file")
        open(a_file, "wb").close()
        text = "mkdir %s failed: %s" % (a_file, os_error(17))
        self.assertEqual(self.call("fs_mkdir_with_progress", opId="f", path=a_file),
                         {"error": {"code": "error.fallback", "detail": text}})
        self.assertEqual(self.call("fs_mkdir", path=a_file),
                         {"error": {"code": "error.fallback", "detail": text}})
        self.assertEqual(self.events("f")[-1], {"completed": 0, "total": 0, "currentPath": a_file,
                                                "stage": "finalizing", "done": True,
                                                "error": "error.fallback: " + text})
        self.assertTrue(os.path.isfile(a_file))
