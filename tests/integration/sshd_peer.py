"""A private OpenSSH server for the headless tests: a free port on 127.0.0.1, host and user keys
generated in a temporary folder, the SFTP subsystem, extra configuration lines of the test's
choosing. Its listener and its per-connection processes are stopped by their pids only; the
machine's own sshd and /etc/ssh are never touched."""

import ctypes
import os
import signal
import socket
import subprocess
import tempfile
import time
import unittest

_PR_SET_PDEATHSIG = 1


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _die_with_parent():
    # The server goes when the test process goes, even when a test crashes.
    ctypes.CDLL(None, use_errno=True).prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)


def _children_of(pids):
    """Every process below `pids` (not `pids` themselves), read from /proc."""
    parents = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                stat = f.read()
        except OSError:
            continue
        rest = stat[stat.rfind(")") + 2:].split()
        parents[int(name)] = int(rest[1])
    found, frontier = [], list(pids)
    while frontier:
        parent = frontier.pop()
        for pid, ppid in parents.items():
            if ppid == parent and pid not in found:
                found.append(pid)
                frontier.append(pid)
    return found


def _start_time(pid):
    """When the process started (clock ticks since boot), or None once it is gone: a pid
    seen again with another start time belongs to another process."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            stat = f.read()
    except OSError:
        return None
    return int(stat[stat.rfind(")") + 2:].split()[19])


def _run(argv):
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class SshdPeer:
    """`start()` runs the listener (again, on the same port, after `stop_listener()`);
    `stop()` ends it and every session it started. Logins: the current user with `user_key`,
    or with a password when the test sets one up itself."""

    def __init__(self, extra_config="", max_sessions=20, set_env=None,
                 sftp_subsystem="internal-sftp"):
        """`max_sessions`: session channels per connection. `set_env`: more variables for every
        session (sshd reads only its first SetEnv line, so they all go on the one line).
        `sftp_subsystem`: the command line sshd runs for SFTP."""
        self._tmp = tempfile.TemporaryDirectory(prefix="ombrel-sshd-")
        self.dir = self._tmp.name
        self.port = free_port()
        self.user = os.environ.get("USER") or _current_user()
        self.host_key = os.path.join(self.dir, "host_ed25519")
        self.user_key = os.path.join(self.dir, "user_ed25519")
        self.log_path = os.path.join(self.dir, "sshd.log")
        self.home = os.path.join(self.dir, "home")
        os.mkdir(self.home)
        _run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "host", "-f", self.host_key])
        _run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "test-user",
              "-f", self.user_key])
        authorized = os.path.join(self.dir, "authorized_keys")
        with open(self.user_key + ".pub") as src, open(authorized, "w") as dst:
            dst.write(src.read())
        os.chmod(authorized, 0o600)
        os.makedirs("/run/sshd", exist_ok=True)
        self.config_path = os.path.join(self.dir, "sshd_config")
        with open(self.config_path, "w") as f:
            f.write("\n".join([
                "Port %d" % self.port,
                "ListenAddress 127.0.0.1",
                "HostKey " + self.host_key,
                "PidFile " + os.path.join(self.dir, "sshd.pid"),
                "AuthorizedKeysFile " + authorized,
                "PasswordAuthentication yes",
                "KbdInteractiveAuthentication no",
                "UsePAM no",
                "PermitRootLogin yes",
                "StrictModes no",
                "AllowTcpForwarding yes",
                "AllowAgentForwarding yes",
                "MaxSessions %d" % max_sessions,
                "LogLevel VERBOSE",
                # Sessions start in an empty home: the machine user's startup files stay out.
                "SetEnv " + " ".join("%s=%s" % item for item in
                                     dict({"HOME": self.home}, **(set_env or {})).items()),
                "Subsystem sftp " + sftp_subsystem,
                extra_config,
                "",
            ]))
        self._listener = None
        self._detached_sessions = {}
        self.start()

    def start(self):
        if self._listener is not None and self._listener.poll() is None:
            return
        self._listener = subprocess.Popen(
            [_sshd(), "-D", "-f", self.config_path, "-E", self.log_path],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=_die_with_parent)
        deadline = time.monotonic() + 10
        while not self.accepts():
            if self._listener.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("sshd did not start:\n" + self.log())
            time.sleep(0.02)

    def accepts(self):
        try:
            with socket.create_connection(("127.0.0.1", self.port), timeout=0.2):
                return True
        except OSError:
            return False

    def sessions(self):
        """The pids of the per-connection processes, including those of a stopped listener.
        A listener's pid is looked up only while it runs, and a stopped listener's sessions
        only while they are the processes that were seen: on a busy machine pids come back
        soon, and a reused one would name another test's processes."""
        running = self._listener is not None and self._listener.poll() is None
        live = _children_of([self._listener.pid]) if running else []
        detached = [p for p, started in self._detached_sessions.items()
                    if started is not None and _start_time(p) == started]
        return live + [p for p in detached if p not in live]

    def stop_listener(self):
        """Ends the listener only: its sessions live on until `kill_sessions`."""
        if self._listener is None:
            return
        # Once the listener is gone its sessions belong to init: remember them now.
        self._detached_sessions = {p: _start_time(p) for p in self.sessions()}
        if self._listener.poll() is None:
            self._listener.terminate()
            self._listener.wait(timeout=10)

    def kill_sessions(self, sig=signal.SIGKILL):
        """Signals every per-connection process; returns how many were signalled."""
        count = 0
        for pid in self.sessions():
            try:
                os.kill(pid, sig)
                count += 1
            except ProcessLookupError:
                pass
        return count

    def stop(self):
        self.stop_listener()
        self.kill_sessions()
        self._listener = None

    def close(self):
        self.stop()
        self._tmp.cleanup()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def log(self):
        try:
            with open(self.log_path, errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def host_profile(self, host_id, **overrides):
        """A saved-host document entry that logs in with the user key."""
        profile = {
            "id": host_id,
            "name": host_id,
            "host": "127.0.0.1",
            "port": self.port,
            "username": self.user,
            "auth": {"type": "key", "keyPath": self.user_key},
        }
        profile.update(overrides)
        return profile

    def ssh(self, command):
        """Runs `command` on the server with OpenSSH's client; returns its completed process."""
        return subprocess.run(
            ["ssh", "-q", "-F", "/dev/null", "-i", self.user_key, "-p", str(self.port),
             "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=no",
             "-o", "UserKnownHostsFile=/dev/null", self.user + "@127.0.0.1", command],
            capture_output=True, text=True, timeout=30)


def _sshd():
    for folder in ("/usr/sbin", "/usr/local/sbin", "/sbin"):
        path = os.path.join(folder, "sshd")
        if os.access(path, os.X_OK):
            return path
    raise RuntimeError("sshd is not installed")


def _current_user():
    import pwd
    return pwd.getpwuid(os.getuid()).pw_name


class SharedSshdTest(unittest.TestCase):
    """One private sshd, `self.peer`, for every test of the class."""

    @classmethod
    def setUpClass(cls):
        cls.peer = SshdPeer()

    @classmethod
    def tearDownClass(cls):
        cls.peer.close()
