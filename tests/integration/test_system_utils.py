"""System utility commands through ombrel-headless: shells, key fingerprints, the TCP probe,
the opener (with a recording xdg-open and a private session bus), and the SSH agent status
against a private ssh-agent."""

import json
import os
import pwd
import shutil
import socket
import stat
import subprocess
import tempfile
import time
import unittest
from urllib.parse import quote

from headless import Headless

# Debian's interpreter, which has python3-dbus and python3-gi (the test runner may be another).
SYSTEM_PYTHON = "/usr/bin/python3"


BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def fallback(detail):
    return {"code": "error.fallback", "detail": detail}


def wait_for(predicate, timeout=10.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.02)
    return False


def read_lines(path):
    with open(path) as f:
        return f.read().splitlines()


def keygen_fingerprint(path):
    words = subprocess.run(["ssh-keygen", "-lf", path], check=True, capture_output=True, text=True).stdout.split()
    return words[1]


def login_shell():
    return os.environ.get("SHELL") or pwd.getpwuid(os.getuid()).pw_shell or "/bin/bash"


class ListShellsTest(unittest.TestCase):
    def test_bash_is_listed_with_its_name(self):
        with Headless() as h:
            shells = h.call("list_shells")["ok"]
        self.assertIn("bash", [shell["name"] for shell in shells])
        for shell in shells:
            # The user's login shell, and only it, is marked.
            self.assertEqual(list(shell), ["path", "name", "login"] if "login" in shell else ["path", "name"])
            self.assertEqual(shell["name"], os.path.basename(shell["path"].rstrip("/")))
        self.assertEqual([s["path"] for s in shells if s.get("login") is True], [login_shell()])
        paths = [shell["path"] for shell in shells]
        self.assertEqual(len(paths), len(set(paths)))


class KeyFingerprintTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="ombrel-keys-")
        self.key = os.path.join(self.dir.name, "id_ed25519")
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "it key 密钥", "-f", self.key], check=True)

    def tearDown(self):
        self.dir.cleanup()

    def test_matches_ssh_keygen(self):
        with Headless() as h:
            for path in (self.key, self.key + ".pub"):
                self.assertEqual(h.call("key_fingerprint", {"keyPath": path})["ok"], {
                    "fingerprint": keygen_fingerprint(path), "keyType": "ED25519", "comment": "it key 密钥"})

    def test_failures_carry_ssh_keygens_words(self):
        missing = os.path.join(self.dir.name, "missing")
        expected = subprocess.run(["ssh-keygen", "-lf", missing], capture_output=True, text=True).stderr.strip()
        with Headless() as h:
            self.assertEqual(h.call("key_fingerprint", {"keyPath": missing})["error"], fallback(expected))
            self.assertEqual(h.call("key_fingerprint", {})["error"],
                             "invalid argument `keyPath` for command `key_fingerprint`: missing required key")

    def test_a_fifo_does_not_hang_the_worker(self):
        fifo = os.path.join(self.dir.name, "key.fifo")
        os.mkfifo(fifo)
        with Headless("--time-scale=0.05") as h:
            started = time.monotonic()
            reply = h.call("key_fingerprint", {"keyPath": fifo})
            # The scaled limit is 0.5 s; the bound only tells a give-up from a hang.
            self.assertLess(time.monotonic() - started, 30)
            self.assertEqual(reply["error"], fallback("ssh-keygen did not finish within 500 ms"))
            # The worker is free again.
            self.assertEqual(h.call("key_fingerprint", {"keyPath": self.key})["ok"]["keyType"], "ED25519")


class HostProbeTest(unittest.TestCase):
    def test_listening_refused_and_unresolvable(self):
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(4)
        open_port = listener.getsockname()[1]
        closed = socket.socket()
        closed.bind(("127.0.0.1", 0))
        closed_port = closed.getsockname()[1]
        closed.close()
        try:
            with Headless() as h:
                ok = h.call("host_probe", {"host": " 127.0.0.1\t", "port": open_port, "timeoutMs": 2000})["ok"]
                self.assertEqual(list(ok), ["host", "port", "ok", "latencyMs", "error"])
                self.assertEqual((ok["host"], ok["port"], ok["ok"], ok["error"]), ("127.0.0.1", open_port, True, ""))
                self.assertIsInstance(ok["latencyMs"], int)
                refused = h.call("host_probe", {"host": "localhost", "port": closed_port, "timeoutMs": 2000})["ok"]
                self.assertEqual((refused["ok"], refused["error"]), (False, "refused"))
                self.assertIsInstance(refused["latencyMs"], int)
                nowhere = h.call("host_probe", {"host": "no-such-host.invalid", "port": 22, "timeoutMs": 5000})["ok"]
                self.assertEqual((nowhere["ok"], nowhere["error"]), (False, "unreachable"))
                blank = h.call("host_probe", {"host": " \t ", "port": 0, "timeoutMs": 1000})["ok"]
                self.assertEqual(blank, {"host": " \t ", "port": 1, "ok": False, "latencyMs": 0, "error": "empty host"})
                self.assertEqual(h.call("host_probe", {"host": "h", "port": 1})["error"],
                                 "invalid argument `timeoutMs` for command `host_probe`: missing required key")
        finally:
            listener.close()

    def test_a_silent_peer_times_out_at_the_clamped_limit(self):
        # A full accept queue drops new SYNs, so the connection attempt never completes.
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(0)
        port = listener.getsockname()[1]
        fillers = []
        try:
            for _ in range(3):
                filler = socket.socket()
                filler.setblocking(False)
                try:
                    filler.connect(("127.0.0.1", port))
                except BlockingIOError:
                    pass
                fillers.append(filler)
            time.sleep(0.2)
            with Headless() as h:
                result = h.call("host_probe", {"host": "127.0.0.1", "port": port, "timeoutMs": 0})["ok"]
                self.assertEqual((result["ok"], result["error"]), (False, "timeout"))
                # 0 counts as 100 ms.
                self.assertGreaterEqual(result["latencyMs"], 100)
                self.assertLess(result["latencyMs"], 2000)
        finally:
            for filler in fillers:
                filler.close()
            listener.close()


class OpenerTest(unittest.TestCase):
    """xdg-open is replaced by a script that records its arguments; nothing is launched."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="ombrel-open-")
        self.bin = os.path.join(self.dir.name, "bin")
        os.mkdir(self.bin)
        self.log = os.path.join(self.dir.name, "opened.log")
        fake = os.path.join(self.bin, "xdg-open")
        with open(fake, "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$@" >> "%s"\n' % self.log)
        os.chmod(fake, stat.S_IRWXU)
        self.env = {"PATH": self.bin + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
                    "DBUS_SESSION_BUS_ADDRESS": "", "XDG_RUNTIME_DIR": ""}
        self.bus = None

    def tearDown(self):
        if self.bus is not None:
            self.bus.kill()
            self.bus.wait()
        self.dir.cleanup()

    def opened(self, count=1):
        def ready():
            return os.path.exists(self.log) and len(read_lines(self.log)) >= count
        self.assertTrue(wait_for(ready), "nothing was opened")
        return read_lines(self.log)

    def start_bus(self):
        # A private bus without service directories, so no real program is ever activated.
        config = os.path.join(self.dir.name, "bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG % self.dir.name)
        self.bus = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        address = self.bus.stdout.readline().strip()
        self.bus.stdout.close()
        self.assertTrue(address)
        return address

    def test_open_web_url_hands_over_the_normal_form(self):
        with Headless(env=self.env) as h:
            self.assertEqual(h.call("open_web_url", {"url": "HTTP://Example.COM:80/a/../b c"}), {"id": 1, "ok": None})
            self.assertEqual(self.opened(), ["http://example.com/b%20c"])
            for url in ("file:///etc", "mailto:someone@example.com", "ftp://example.com/"):
                self.assertEqual(h.call("open_web_url", {"url": url})["error"],
                                 fallback("only HTTP and HTTPS URLs are supported"))
            self.assertEqual(h.call("open_web_url", {"url": "no scheme"})["error"], fallback("relative URL without a base"))
        self.assertEqual(self.opened(), ["http://example.com/b%20c"])

    def test_a_missing_launcher_is_the_systems_error(self):
        os.remove(os.path.join(self.bin, "xdg-open"))
        env = dict(self.env, PATH=self.bin)
        with Headless(env=env) as h:
            self.assertEqual(h.call("open_web_url", {"url": "https://example.com/"})["error"],
                             fallback("No such file or directory"))

    def test_reveal_without_a_session_bus_opens_the_folder(self):
        item = os.path.join(self.dir.name, "a file.txt")
        open(item, "w").close()
        os.symlink(item, os.path.join(self.dir.name, "link"))
        with Headless(env=self.env) as h:
            self.assertEqual(h.call("reveal_in_dir", {"path": os.path.join(self.dir.name, "link")})["ok"], None)
            self.assertEqual(self.opened(), [os.path.realpath(self.dir.name)])
            self.assertEqual(h.call("reveal_in_dir", {"path": os.path.join(self.dir.name, "gone")})["error"],
                             fallback("reveal_item_in_dir failed: No such file or directory"))

    def test_reveal_asks_the_file_manager_on_the_session_bus(self):
        address = self.start_bus()
        calls = os.path.join(self.dir.name, "show-items.log")
        service = subprocess.Popen(
            [SYSTEM_PYTHON, os.path.join(os.path.dirname(__file__), "fake_file_manager.py"), calls],
            env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address), stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(service.stdout.readline().strip(), "ready")
            item = os.path.join(self.dir.name, "中文, name.txt")
            open(item, "w").close()
            with Headless(env=dict(self.env, DBUS_SESSION_BUS_ADDRESS=address)) as h:
                self.assertEqual(h.call("reveal_in_dir", {"path": item})["ok"], None)
                self.assertTrue(wait_for(lambda: os.path.exists(calls)))
                with open(calls) as f:
                    uris = json.load(f)
            real = os.path.realpath(item)
            self.assertEqual(uris, ["file://" + quote(real, safe="/-._~")])
            self.assertFalse(os.path.exists(self.log))
        finally:
            service.kill()
            service.wait()
            service.stdout.close()

    def test_reveal_falls_back_when_no_file_manager_answers(self):
        address = self.start_bus()
        item = os.path.join(self.dir.name, "x.txt")
        open(item, "w").close()
        with Headless(env=dict(self.env, DBUS_SESSION_BUS_ADDRESS=address)) as h:
            self.assertEqual(h.call("reveal_in_dir", {"path": item})["ok"], None)
            self.assertEqual(self.opened(), [os.path.realpath(self.dir.name)])


class AgentStatusTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory(prefix="ombrel-agent-")
        d = cls.dir.name
        cls.key = os.path.join(d, "id_ed25519")
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "me@ombrel", "-f", cls.key], check=True)
        ca = os.path.join(d, "ca")
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "ca", "-f", ca], check=True)
        subprocess.run(["ssh-keygen", "-q", "-s", ca, "-I", "cert-id", "-n", "me", cls.key + ".pub"], check=True)
        cls.fingerprint = keygen_fingerprint(cls.key + ".pub")

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def start_agent(self, name):
        sock = os.path.join(self.dir.name, name)
        agent = subprocess.Popen(["ssh-agent", "-D", "-a", sock], stdout=subprocess.DEVNULL)
        self.addCleanup(lambda: (agent.kill(), agent.wait()))
        self.assertTrue(wait_for(lambda: os.path.exists(sock)))
        return sock

    def status(self, sock, *options):
        env = {"SSH_AUTH_SOCK": sock} if sock is not None else {}
        if sock is None:
            env["SSH_AUTH_SOCK"] = ""
        with Headless(*options, env=env) as h:
            return h.call("ssh_agent_status")

    def test_lists_a_key_and_its_certificate(self):
        sock = self.start_agent("agent.sock")
        self.assertEqual(self.status(sock), {"id": 1, "ok": {"available": True, "keys": []}})
        subprocess.run(["ssh-add", self.key], env=dict(os.environ, SSH_AUTH_SOCK=sock), check=True,
                       capture_output=True)
        self.assertEqual(self.status(sock)["ok"], {"available": True, "keys": [
            "ssh-ed25519 %s me@ombrel" % self.fingerprint,
            "ssh-ed25519-cert-v01@openssh.com %s me@ombrel" % self.fingerprint,
        ]})

    def test_no_agent_is_unavailable_and_no_error(self):
        unavailable = {"id": 1, "ok": {"available": False, "keys": []}}
        self.assertEqual(self.status(None), unavailable)
        self.assertEqual(self.status(os.path.join(self.dir.name, "nothing-here")), unavailable)

    def test_an_agent_that_never_answers_is_unavailable_within_the_limit(self):
        path = os.path.join(self.dir.name, "silent.sock")
        silent = socket.socket(socket.AF_UNIX)
        silent.bind(path)
        silent.listen(4)
        try:
            started = time.monotonic()
            self.assertEqual(self.status(path, "--time-scale=0.1"), {"id": 1, "ok": {"available": False, "keys": []}})
            # The scaled reply limit is 0.3 s; the bound only tells a give-up from a hang.
            self.assertLess(time.monotonic() - started, 30)
        finally:
            silent.close()
            os.unlink(path)


if __name__ == "__main__":
    unittest.main()
