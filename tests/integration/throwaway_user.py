"""A local account made for one test and removed after it: for password logins and for checks
that root would pass anyway (the tests run as root on CI). Random name, `useradd -m -s
/bin/sh`, a random password through `chpasswd`, `userdel -r` at the end. A private sshd
(sshd_peer.SshdPeer) lets it in with that password; `SshdPeer(set_env={"PATH": ...})` gives
its sessions a PATH of the test's choosing."""

import os
import pwd
import secrets
import signal
import subprocess
import time


class ThrowawayUser:
    def __init__(self, shell="/bin/sh"):
        if os.geteuid() != 0:
            raise RuntimeError("a throw-away user needs root")
        self.name = "ombt" + secrets.token_hex(4)
        self.password = secrets.token_urlsafe(12)
        subprocess.run(["useradd", "-m", "-s", shell, self.name], check=True,
                       capture_output=True)
        entry = pwd.getpwnam(self.name)
        self.uid = entry.pw_uid
        self.home = entry.pw_dir
        try:
            subprocess.run(["chpasswd"], input="%s:%s\n" % (self.name, self.password),
                           text=True, check=True, capture_output=True)
        except subprocess.CalledProcessError:
            self.close()
            raise

    def quick_host(self, peer, host_id, password_id):
        """A quick-connect host profile for `peer` that logs in as this user with the password
        stored under `password_id` (connection_quick_secret)."""
        return peer.host_profile(host_id, username=self.name,
                                 auth={"type": "password", "passwordId": password_id})

    def processes(self):
        pids = []
        for name in os.listdir("/proc"):
            if not name.isdigit():
                continue
            try:
                if os.stat("/proc/" + name).st_uid == self.uid:
                    pids.append(int(name))
            except OSError:
                continue
        return pids

    def close(self):
        # userdel refuses a user with live processes: its shells are ended by pid first.
        for pid in self.processes():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + 5
        while self.processes() and time.monotonic() < deadline:
            time.sleep(0.05)
        subprocess.run(["userdel", "-r", self.name], capture_output=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
