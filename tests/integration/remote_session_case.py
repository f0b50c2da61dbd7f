"""A test case with a private sshd for the class, a driver per test on a connection_ensure'd
file session, and a temporary folder that the remote commands work in."""

import shutil
import tempfile

from connection_driver import Driver, settings_document
from headless import Headless
from sshd_peer import SharedSshdTest


class RemoteSessionCase(SharedSshdTest):
    folder_prefix = "ombrel-remote-"

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix=self.folder_prefix)
        self.addCleanup(shutil.rmtree, self.root, True)
        self.h = Headless()
        self.addCleanup(self.h.__exit__, None, None, None)
        self.d = Driver(self.h)
        host = self.peer.host_profile("web1")
        self.d.call("connections_initialize", {"config": settings_document([host])})
        ensured = self.d.call("connection_ensure", {"host": host, "owner": "file"},
                              on_event=self.d.accept_host_keys)
        self.assertIn("ok", ensured, ensured)
        self.sid = ensured["ok"]

    def call(self, cmd, on_event=None, **args):
        """The reply without its id; `sessionId` is added."""
        reply = self.d.call(cmd, dict(args, sessionId=self.sid), timeout=120, on_event=on_event)
        return {k: v for k, v in reply.items() if k != "id"}
