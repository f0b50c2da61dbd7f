"""A test case whose private sshd serves SFTP through `hostile_sftp.py`: `serve(...)` sets the
quirks and opens a file session that sees them, on a driver of its own."""

import json
import os
import shutil
import sys
import tempfile
import unittest

from connection_driver import Driver
from headless import Headless
from sshd_peer import SshdPeer

RELAY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "hostile_sftp.py")


class HostileSftpCase(unittest.TestCase):
    # The driver's command line, for a subclass whose tests need short limits.
    headless_options = ()

    @classmethod
    def setUpClass(cls):
        cls.quirks_dir = tempfile.mkdtemp(prefix="ombrel-quirks-")
        cls.quirks_path = os.path.join(cls.quirks_dir, "quirks.json")
        cls.peer = SshdPeer(sftp_subsystem="%s %s %s" % (sys.executable, RELAY, cls.quirks_path))

    @classmethod
    def tearDownClass(cls):
        cls.peer.close()
        shutil.rmtree(cls.quirks_dir, True)

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="ombrel-hostile-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.h = Headless(*self.headless_options)
        self.addCleanup(self.h.__exit__, None, None, None)
        self.d = Driver(self.h)

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def serve(self, **quirks):
        """Sets the server's quirks (keys as in hostile_sftp.py) and opens a new file session
        under them; returns its id."""
        with open(self.quirks_path, "w") as f:
            json.dump(quirks, f)
        self.sid = self.d.file_session(self.peer.host_profile("hostile"))
        return self.sid

    def call(self, cmd, timeout=120, on_event=None, **args):
        """The reply without its id; `sessionId` is added."""
        reply = self.d.call(cmd, dict(args, sessionId=self.sid), timeout=timeout,
                            on_event=on_event)
        return {k: v for k, v in reply.items() if k != "id"}
