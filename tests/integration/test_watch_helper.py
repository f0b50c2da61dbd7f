"""The remote watcher helper on its own, run by this machine's python3 through pipes (no SSH):
the replies to a poll after changes in a temporary tree, its budgets and resets, the way it
ends on bad input, and how it writes names that are not UTF-8."""

import json
import os
import select
import shutil
import subprocess
import tempfile
import unittest

SOURCE_DIR = os.environ.get("OMBREL_SOURCE_DIR",
                            os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
HELPER = os.path.join(SOURCE_DIR, "src", "sync", "remote_watch", "watch_helper.py")
REPLY_WAIT = 30


class Helper:
    def __init__(self, test):
        with open(HELPER) as f:
            script = f.read()
        self.process = subprocess.Popen(["python3", "-I", "-B", "-u", "-c", script],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
        test.addCleanup(self.close)
        self.test = test

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        for stream in (self.process.stdin, self.process.stdout, self.process.stderr):
            stream.close()

    def send(self, data):
        self.process.stdin.write(data)
        self.process.stdin.flush()

    def raw_line(self):
        ready = select.select([self.process.stdout], [], [], REPLY_WAIT)[0]
        self.test.assertTrue(ready, "no reply within %ds" % REPLY_WAIT)
        return self.process.stdout.readline()

    def reply(self):
        line = self.raw_line()
        self.test.assertTrue(line.endswith(b"\n"), line)
        return json.loads(line)

    def start(self, root):
        self.send(json.dumps({"root": root}, separators=(",", ":")).encode() + b"\n")
        return self.reply()

    def poll(self):
        self.send(b"poll\n")
        return self.reply()

    def exit_code(self):
        return self.process.wait(timeout=REPLY_WAIT)

    def silent_end(self):
        """Ends without writing anything more."""
        self.test.assertEqual(self.exit_code(), 0, self.process.stderr.read())
        self.test.assertEqual(self.process.stdout.read(), b"")


class WatchHelperTest(unittest.TestCase):
    def setUp(self):
        self.root = os.path.realpath(tempfile.mkdtemp(prefix="ombrel-watch-"))
        self.addCleanup(shutil.rmtree, self.root, True)

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def touch(self, *parts):
        with open(self.path(*parts), "wb") as f:
            f.write(b"x")

    def started(self):
        helper = Helper(self)
        self.assertEqual(helper.start(self.root), {"state": "ready"})
        return helper

    def test_changes_between_polls(self):
        os.makedirs(self.path("old", "deep"))
        helper = self.started()
        self.assertEqual(helper.poll(), {"state": "changes", "paths": []})

        # A new folder is watched only from the next poll on: the file in it is not reported.
        os.mkdir(self.path("new"))
        self.touch("new", "inside.txt")
        self.touch("old", "deep", "a.txt")
        self.touch("old", "b.ombrel-part")
        os.chmod(self.root, 0o750)
        self.assertEqual(helper.poll(), {"state": "changes", "paths": ["new", "old/deep/a.txt"]})

        self.touch("new", "later.txt")
        os.rename(self.path("old", "deep"), self.path("moved"))
        self.assertEqual(helper.poll(),
                         {"state": "changes", "paths": ["moved", "new/later.txt", "old/deep"]})

        # The moved folder is watched under its new name.
        self.touch("moved", "c.txt")
        self.assertEqual(helper.poll(), {"state": "changes", "paths": ["moved/c.txt"]})

        # A poll line without its line feed, then the end of input: no reply, a normal end.
        helper.send(b"poll")
        helper.process.stdin.close()
        helper.silent_end()

    def test_resets(self):
        def too_many_paths():
            for n in range(4097):
                self.touch("f%05d" % n)

        def remove_root():
            shutil.rmtree(self.root)

        def rename_root():
            os.rename(self.root, self.root + "-renamed")
            self.addCleanup(shutil.rmtree, self.root + "-renamed", True)

        def replace_root():
            os.rename(self.root, self.root + "-old")
            self.addCleanup(shutil.rmtree, self.root + "-old", True)
            os.mkdir(self.root)

        cases = [("event_budget", too_many_paths), ("root_changed", remove_root),
                 ("root_changed", rename_root), ("root_changed", replace_root)]
        for reason, change in cases:
            with self.subTest(change.__name__):
                os.makedirs(self.root, exist_ok=True)
                helper = self.started()
                change()
                self.assertEqual(helper.poll(), {"state": "reset", "reason": reason})
                helper.silent_end()
                shutil.rmtree(self.root, True)

    def test_refused_starts(self):
        link = self.root + "-link"
        os.symlink(self.root, link)
        self.addCleanup(os.unlink, link)
        cases = [
            (b"not json\n", "invalid_input"),
            (b'{"path":"/"}\n', "invalid_input"),
            (b"{" + b" " * 70000 + b"}\n", "invalid_input"),
            (json.dumps({"root": link}).encode() + b"\n", "unsupported_root"),
            (json.dumps({"root": self.root + "/"}).encode() + b"\n", "unsupported_root"),
            (json.dumps({"root": self.path("missing")}).encode() + b"\n", "filesystem_error"),
        ]
        for request, reason in cases:
            with self.subTest(reason=reason, request=request[:40]):
                helper = Helper(self)
                helper.send(request)
                self.assertEqual(helper.reply(), {"state": "unavailable", "reason": reason})
                self.assertEqual(helper.exit_code(), 0)

    def test_other_poll_text_ends_silently(self):
        helper = self.started()
        helper.send(b"stop\n")
        helper.silent_end()

    def test_undecodable_name_is_an_unpaired_surrogate(self):
        helper = self.started()
        with open(os.path.join(os.fsencode(self.root), b"bad\xff.txt"), "wb"):
            pass
        helper.send(b"poll\n")
        self.assertEqual(helper.raw_line(), b'{"state":"changes","paths":["bad\\udcff.txt"]}\n')


if __name__ == "__main__":
    unittest.main()
