"""A headless test case that works in its own temporary folder and reads replies plainly."""

import os
import tempfile
import unittest


class LocalFolderCase(unittest.TestCase):
    """Subclasses set `folder_prefix` and start `self.h` (a Headless) in setUpClass."""

    folder_prefix = "ombrel-test-"

    def setUp(self):
        tmp = tempfile.TemporaryDirectory(prefix=self.folder_prefix)
        self.addCleanup(tmp.cleanup)
        self.root = tmp.name

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def ok(self, cmd, args=None):
        reply = self.h.call(cmd, args)
        self.assertIn("ok", reply, reply)
        return reply["ok"]

    def failure(self, cmd, args):
        reply = self.h.call(cmd, args)
        self.assertIn("error", reply, reply)
        self.assertEqual(reply["error"]["code"], "error.fallback")
        return reply["error"]["detail"]
