"""A test case with a private sshd for the class, a driver per test on a connection_ensure'd
file session, and a temporary folder that the remote commands work in."""

import shutil
import tempfile

from connection_driver import Driver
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
        self.sid = self.d.file_session(self.peer.host_profile("web1"))

    def call(self, cmd, on_event=None, **args):
        """The reply without its id; `sessionId` is added."""
        reply = self.d.call(cmd, dict(args, sessionId=self.sid), timeout=120, on_event=on_event)
        return {k: v for k, v in reply.items() if k != "id"}
