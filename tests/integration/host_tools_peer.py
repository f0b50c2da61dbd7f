"""A private sshd whose sessions log in as a throw-away local user (login shell /bin/sh) with
a PATH that puts a folder of fake tools first. Tests put scripts into that folder and take
them out again; each fake may record its arguments, one per line, into `record_path`."""

import os
import stat
import tempfile

from sshd_peer import SshdPeer
from throwaway_user import ThrowawayUser

SYSTEM_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"


class HostToolsPeer:
    def __init__(self, path=None):
        self.user = ThrowawayUser()
        try:
            self.fakes = tempfile.mkdtemp(prefix="ombrel-fakes-")
            os.chmod(self.fakes, 0o755)
            self.record_path = os.path.join(self.user.home, "record")
            self.peer = SshdPeer(set_env={"PATH": path or (self.fakes + ":" + SYSTEM_PATH)})
            # The user's authorized keys are read with the user's own rights.
            os.chmod(self.peer.dir, 0o755)
            os.chmod(os.path.join(self.peer.dir, "authorized_keys"), 0o644)
        except Exception:
            self.user.close()
            raise

    def host_profile(self, host_id):
        return self.peer.host_profile(host_id, username=self.user.name)

    def fake(self, name, body):
        path = os.path.join(self.fakes, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + body + "\n")
        os.chmod(path, stat.S_IRWXU | stat.S_IRGRP | stat.S_IXGRP | stat.S_IROTH | stat.S_IXOTH)

    def unfake(self, name):
        try:
            os.unlink(os.path.join(self.fakes, name))
        except FileNotFoundError:
            pass

    def recorded(self):
        try:
            with open(self.record_path) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def close(self):
        self.peer.close()
        self.user.close()
        for name in os.listdir(self.fakes):
            os.unlink(os.path.join(self.fakes, name))
        os.rmdir(self.fakes)
