"""The proxy clients against real proxies on 127.0.0.1 (microsocks with and without a user
name and password, tinyproxy's CONNECT), each reaching a local server that speaks first, and
against a proxy that never answers; and the system proxy snapshot and its change event."""

import os
import queue
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import unittest

from headless import Headless

BANNER = "SSH-2.0-test\r\n"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_listening(port, timeout=10.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return
        except OSError:
            time.sleep(0.02)
    raise AssertionError("nothing listens on port %d" % port)


class Listener:
    """Accepts connections on 127.0.0.1 on a thread of its own and hands each to `_taken`:
    here it sends `greeting` (or nothing) and keeps the connection open until the peer or the
    test ends."""

    def __init__(self, greeting=None):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self.greeting = greeting
        self.accepted = []
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            self._taken(conn)

    def _taken(self, conn):
        self.accepted.append(conn)
        if self.greeting:
            conn.sendall(self.greeting.encode())

    def close(self):
        self.sock.close()
        for conn in self.accepted:
            conn.close()


class Peer:
    """A proxy program run in the foreground, stopped by its pid."""

    def __init__(self, argv, port):
        self.proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_listening(port)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


def fallback(detail):
    return {"code": "error.fallback", "detail": detail}


@unittest.skipUnless(shutil.which("microsocks") and shutil.which("tinyproxy"), "microsocks and tinyproxy are needed")
class ProxyTunnelTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="ombrel-proxy-")
        cls.server = Listener(BANNER)
        cls.silent = Listener()
        cls.socks_port = free_port()
        cls.socks = Peer(["microsocks", "-i", "127.0.0.1", "-p", str(cls.socks_port)], cls.socks_port)
        cls.socks_auth_port = free_port()
        cls.socks_auth = Peer(["microsocks", "-i", "127.0.0.1", "-p", str(cls.socks_auth_port),
                               "-u", "user", "-P", "pass"], cls.socks_auth_port)
        cls.http_port = free_port()
        conf = os.path.join(cls.tmp.name, "tinyproxy.conf")
        with open(conf, "w") as f:
            f.write("Port %d\nListen 127.0.0.1\nAllow 127.0.0.1\nConnectPort %d\nPidFile \"%s\"\n"
                    "LogFile \"%s\"\nMaxClients 10\n" % (cls.http_port, cls.server.port,
                                                         os.path.join(cls.tmp.name, "tinyproxy.pid"),
                                                         os.path.join(cls.tmp.name, "tinyproxy.log")))
        cls.http = Peer(["tinyproxy", "-d", "-c", conf], cls.http_port)
        # 15 s limits become 3 s: short enough for the silent proxy, long enough for
        # tinyproxy's refusal on two loaded cores (300 ms was missed).
        cls.core = Headless("--test-commands", "--time-scale=0.2")

    @classmethod
    def tearDownClass(cls):
        cls.core.__exit__()
        for peer in (cls.socks, cls.socks_auth, cls.http):
            peer.stop()
        cls.server.close()
        cls.silent.close()
        cls.tmp.cleanup()

    def tunnel(self, kind, port, target_port=None, **credentials):
        proxy = {"kind": kind, "host": "127.0.0.1", "port": port, **credentials}
        return self.core.call("test_proxy_tunnel", {"proxy": proxy, "host": "127.0.0.1",
                                                    "port": target_port or self.server.port})

    def test_tunnels_reach_a_server_that_speaks_first(self):
        for kind, port, credentials in [("socks5", self.socks_port, {}),
                                        ("socks5", self.socks_auth_port, {"username": "user", "password": "pass"}),
                                        ("http", self.http_port, {})]:
            with self.subTest(kind=kind, port=port):
                self.assertEqual(self.tunnel(kind, port, **credentials), {"id": self.core._next_id, "ok": BANNER})

    def test_refusals_name_the_step(self):
        target = "127.0.0.1:%d" % self.server.port
        cases = [
            ("socks5", self.socks_auth_port, {}, "SOCKS5", "socks5 server did not accept any auth method"),
            ("socks5", self.socks_auth_port, {"username": "user", "password": "wrong"}, "SOCKS5",
             "socks5 username/password authentication rejected"),
        ]
        for kind, port, credentials, label, cause in cases:
            with self.subTest(cause=cause):
                reply = self.tunnel(kind, port, **credentials)
                self.assertEqual(reply["error"], fallback(
                    "ssh connect %s via %s 127.0.0.1:%d failed: %s" % (target, label, port, cause)))
        # tinyproxy allows CONNECT only to the configured port.
        other = Listener(BANNER)
        try:
            reply = self.tunnel("http", self.http_port, target_port=other.port)
            self.assertEqual(reply["error"], fallback(
                "ssh connect 127.0.0.1:%d via HTTP CONNECT 127.0.0.1:%d failed: "
                "proxy CONNECT to 127.0.0.1:%d failed with HTTP 403" % (other.port, self.http_port, other.port)))
        finally:
            other.close()

    def test_a_proxy_that_never_answers_times_out_at_its_first_read(self):
        target = "127.0.0.1:%d" % self.server.port
        for kind, label, cause in [("socks5", "SOCKS5", "socks5 greeting read timed out"),
                                   ("http", "HTTP CONNECT", "proxy CONNECT read timed out")]:
            with self.subTest(kind=kind):
                started = time.monotonic()
                reply = self.tunnel(kind, self.silent.port)
                self.assertEqual(reply["error"], fallback(
                    "ssh connect %s via %s 127.0.0.1:%d failed: %s" % (target, label, self.silent.port, cause)))
                # Under the unscaled 15 s step limit, loosely: the scaled limit applied.
                self.assertLess(time.monotonic() - started, 14)


class RecordingProxy(Listener):
    """Accepts connections on 127.0.0.1 and records what each sends up to the end of an HTTP
    header (or its close), then hangs up without answering."""

    def __init__(self):
        self.received = []
        super().__init__()

    def _taken(self, conn):
        with conn:
            conn.settimeout(5)
            data = b""
            try:
                while b"\r\n\r\n" not in data:
                    chunk = conn.recv(4096)
                    if not chunk:
                        break
                    data += chunk
            except OSError:
                pass
            self.received.append(data)


class ProxyTargetCheckTest(unittest.TestCase):
    def setUp(self):
        self.proxy = RecordingProxy()
        self.core = Headless("--test-commands", "--time-scale=0.02")

    def tearDown(self):
        self.core.__exit__()
        self.proxy.close()

    def tunnel(self, kind, host):
        proxy = {"kind": kind, "host": "127.0.0.1", "port": self.proxy.port}
        return self.core.call("test_proxy_tunnel", {"proxy": proxy, "host": host, "port": 22})

    def test_a_target_that_would_inject_a_header_never_reaches_the_proxy(self):
        # The recorder sees what a well-formed target sends, so an empty record means something.
        reply = self.tunnel("http", "good.example")
        self.assertIn("error", reply)
        self.assertEqual(self.proxy.received, [b"CONNECT good.example:22 HTTP/1.1\r\nHost: good.example:22\r\n"
                                               b"User-Agent: Ombrel\r\n\r\n"])
        for kind, label in [("http", "HTTP CONNECT"), ("socks5", "SOCKS5")]:
            with self.subTest(kind=kind):
                target = "good.example\r\nX-Injected: 1"
                reply = self.tunnel(kind, target)
                self.assertEqual(reply["error"], fallback(
                    "ssh connect %s:22 via %s 127.0.0.1:%d failed: invalid host name "
                    "\"good.example\\x0d\\x0aX-Injected: 1\": it contains white space or a control character"
                    % (target, label, self.proxy.port)))
        self.assertEqual(len(self.proxy.received), 1)


class SystemProxyTest(unittest.TestCase):
    """GNOME's settings through GIO's keyfile backend in a private configuration folder, so
    that the gsettings tool and the core share them; the environment as the fallback."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="ombrel-sysproxy-")
        self.env = {k: v for k, v in os.environ.items() if not k.lower().endswith("_proxy")}
        self.env.update({"GSETTINGS_BACKEND": "keyfile", "XDG_CONFIG_HOME": os.path.join(self.tmp.name, "config")})

    def tearDown(self):
        self.tmp.cleanup()

    def gsettings(self, *args):
        subprocess.run(["gsettings", "set", *args], env=self.env, check=True)

    def headless(self, extra_env=None):
        env = dict(self.env)
        env.update(extra_env or {})
        # Headless starts from os.environ; the *_proxy variables of this process must not leak in.
        saved = {k: os.environ.pop(k) for k in list(os.environ) if k.lower().endswith("_proxy")}
        try:
            return Headless(env=env)
        finally:
            os.environ.update(saved)

    @unittest.skipUnless(shutil.which("gsettings"), "gsettings is needed")
    def test_manual_gnome_settings_and_their_change_event(self):
        self.gsettings("org.gnome.system.proxy.http", "host", "web.proxy")
        self.gsettings("org.gnome.system.proxy.http", "port", "3128")
        self.gsettings("org.gnome.system.proxy", "mode", "manual")
        with self.headless({"http_proxy": "http://env.proxy:1"}) as core:
            reply = core.call("system_proxy_snapshot")
            self.assertEqual(reply["ok"], {"http": {"kind": "http", "host": "web.proxy", "port": 3128},
                                           "https": None, "socks": None, "enabled": True})
            self.gsettings("org.gnome.system.proxy.socks", "host", "socks.proxy")
            self.gsettings("org.gnome.system.proxy.socks", "port", "1080")
            want = {"http": {"kind": "http", "host": "web.proxy", "port": 3128}, "https": None,
                    "socks": {"kind": "socks5", "host": "socks.proxy", "port": 1080}, "enabled": True}
            # One event per changed key, each a full read: the last one shows both changes.
            seen = None
            deadline = time.monotonic() + 10
            while seen != want and time.monotonic() < deadline:
                try:
                    line = core.next_line(timeout=max(0.01, deadline - time.monotonic()))
                except queue.Empty:
                    break
                if line.get("event") == "system-proxy-changed":
                    seen = line["payload"]
            self.assertEqual(seen, want)

    def test_environment_when_gnome_names_no_proxies(self):
        with self.headless({"https_proxy": "http://user:pw@env.proxy:8443/", "ALL_PROXY": "socks5h://[::1]:1081"}) as core:
            reply = core.call("system_proxy_snapshot")
            self.assertEqual(reply["ok"], {"http": None, "https": {"kind": "http", "host": "env.proxy", "port": 8443},
                                           "socks": {"kind": "socks5", "host": "::1", "port": 1081}, "enabled": True})
        with self.headless() as core:
            self.assertEqual(core.call("system_proxy_snapshot")["ok"],
                             {"http": None, "https": None, "socks": None, "enabled": False})


if __name__ == "__main__":
    unittest.main()
