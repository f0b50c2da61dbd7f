"""Port forwards through ombrel-headless against a private OpenSSH sshd: local, dynamic and
remote forwards started and stopped by host, what they carry (an HTTP server as target, curl as
client), a forward coming back on its port after its session died, refused targets, half-closes
and a bulk transfer."""

import hashlib
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from connection_driver import Driver, settings_document
from headless import Headless
from sshd_peer import SshdPeer, free_port
from waiting import wait_until

TIME_SCALE = "--time-scale=0.1"
PAYLOAD = b"forwarded payload\n" * 64


class HttpTarget:
    """`python3 -m http.server` on 127.0.0.1 serving one file, stopped by its pid."""

    def __init__(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="ombrel-http-")
        with open(os.path.join(self._tmp.name, "file.txt"), "wb") as f:
            f.write(PAYLOAD)
        self.port = free_port()
        self.proc = subprocess.Popen(
            [sys.executable, "-m", "http.server", str(self.port), "--bind", "127.0.0.1"],
            cwd=self._tmp.name, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.2).close()
                return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("http.server did not start")

    def close(self):
        self.proc.kill()
        self.proc.wait()
        self._tmp.cleanup()


def curl(*args):
    done = subprocess.run(["curl", "-sS", "--max-time", "20", *args], capture_output=True,
                          timeout=30)
    return done.returncode, done.stdout


def spec(kind, bind_port, target_port, bind_host="127.0.0.1", target_host="127.0.0.1"):
    return {"kind": kind, "bindHost": bind_host, "bindPort": bind_port,
            "targetHost": target_host, "targetPort": target_port}


def refuses(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=2).close()
        return False
    except ConnectionRefusedError:
        return True
    except ConnectionResetError:
        # Queued on a listener that was closing: it is going, not gone.
        return False


class ForwardHost:
    """One headless driver with one saved host, forwards started and stopped by command."""

    def __init__(self, headless, profile):
        self.d = Driver(headless)
        self.id = profile["id"]
        self.d.call("connections_initialize", {"config": settings_document([profile])})

    def start(self, forward_spec, **extra):
        args = {"hostId": self.id, "spec": forward_spec}
        args.update(extra)
        return self.d.call("connection_forward_start", args, on_event=self.d.accept_host_keys)

    def stop(self, forward_id):
        return self.d.call("connection_forward_stop", {"hostId": self.id, "forwardId": forward_id})

    def listed(self):
        return self.d.call("ssh_port_forward_list")["ok"]


class ForwardsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.peer = SshdPeer(extra_config="GatewayPorts clientspecified")
        cls.http = HttpTarget()

    @classmethod
    def tearDownClass(cls):
        cls.http.close()
        cls.peer.close()

    def test_local_dynamic_and_remote_forwards_carry_requests_and_stop(self):
        url = "http://127.0.0.1:%d/file.txt" % self.http.port
        with Headless(TIME_SCALE) as h:
            host = ForwardHost(h, self.peer.host_profile("fw"))
            local = host.start(spec("local", 0, self.http.port))["ok"]
            self.assertEqual((local["kind"], local["bindPort"], local["targetPort"], local["active"]),
                             ("local", 0, str(self.http.port), True))
            self.assertGreater(local["actualPort"], 0)
            self.assertEqual(curl("http://127.0.0.1:%d/file.txt" % local["actualPort"]),
                             (0, PAYLOAD))

            dynamic = host.start(spec("dynamic", 0, 0))["ok"]
            self.assertEqual(curl("--socks5-hostname", "127.0.0.1:%d" % dynamic["actualPort"],
                                  "http://localhost:%d/file.txt" % self.http.port), (0, PAYLOAD))

            remote_port = free_port()
            remote = host.start(spec("remote", remote_port, self.http.port))["ok"]
            self.assertEqual(remote["actualPort"], remote_port)
            session = remote["sessionId"]
            fetch = "curl -sS --max-time 10 http://127.0.0.1:%d/file.txt" % remote_port
            fetched = host.d.call("ssh_exec", {"sessionId": session, "command": fetch})["ok"]
            self.assertEqual((fetched["exitCode"], fetched["stdout"]), (0, PAYLOAD.decode()))

            self.assertEqual(sorted((f["kind"], f["id"]) for f in host.listed()),
                             sorted((f["kind"], f["id"]) for f in (local, dynamic, remote)))
            self.assertEqual(host.d.call("ssh_port_forward_list", {"sessionId": "none"})["ok"], [])

            # The same spec again is the same forward.
            again = host.start(spec("local", 0, self.http.port))["ok"]
            self.assertEqual(again["id"], local["id"])
            self.assertEqual(len(host.listed()), 3)

            self.assertEqual(host.stop(local["id"])["ok"], None)
            self.assertTrue(refuses(local["actualPort"]))
            self.assertEqual(host.stop(remote["id"])["ok"], None)
            after = host.d.call("ssh_exec", {"sessionId": session, "command": fetch})["ok"]
            self.assertNotEqual(after["exitCode"], 0)
            self.assertEqual([f["id"] for f in host.listed()], [dynamic["id"]])

    def test_a_tunnel_rule_dropped_from_the_settings_stops_its_forward_and_failures_name_the_bind(self):
        with Headless(TIME_SCALE) as h:
            profile = self.peer.host_profile("fw-rules")
            host = ForwardHost(h, profile)
            rule = dict(spec("local", 0, self.http.port), id="rule-1")
            kept = dict(spec("dynamic", 0, 0), id="rule-2")
            document = settings_document([profile], tunnels=[rule, kept])
            host.d.call("store_write", {"json": json.dumps(document)})
            ruled = host.start(spec("local", 0, self.http.port), ruleId="rule-1")["ok"]
            other = host.start(spec("dynamic", 0, 0), ruleId="rule-2")["ok"]

            # A bind that cannot work fails as a "tunnel" named by its bind host and port.
            taken = socket.socket()
            taken.bind(("127.0.0.1", 0))
            taken.listen(1)
            busy = taken.getsockname()[1]
            failed = host.start(spec("local", busy, self.http.port))["error"]
            self.assertTrue(failed["detail"].startswith("bind 127.0.0.1:%d failed: " % busy),
                            failed)
            # The snapshot's event may follow the reply it settled.
            failure = {"kind": "tunnel", "name": "127.0.0.1:%d" % busy, "error": failed}
            host.d.wait_event(lambda e: e["event"] == "connections://changed"
                              and failure in e["payload"]["result"]["failures"], timeout=10)
            taken.close()

            document = settings_document([profile], tunnels=[kept])
            host.d.call("store_write", {"json": json.dumps(document)})
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline and not refuses(ruled["actualPort"]):
                time.sleep(0.1)
            self.assertTrue(refuses(ruled["actualPort"]))
            listed = [f["id"] for f in host.listed()]
            self.assertNotIn(ruled["id"], listed)
            self.assertIn(other["id"], listed)

    def test_a_port_zero_forward_comes_back_on_its_port_after_its_session_died(self):
        with Headless(TIME_SCALE) as h:
            host = ForwardHost(h, self.peer.host_profile("fw-back"))
            first = host.start(spec("local", 0, self.http.port))["ok"]
            self.assertGreater(self.peer.kill_sessions(), 0)
            back = host.d.wait_event(
                lambda e: e["event"] == "connections://changed"
                and e["payload"]["hostId"] == "fw-back" and e["payload"]["settled"]
                and any(f["sessionId"] != first["sessionId"] for f in e["payload"]["forwards"]),
                timeout=30)["payload"]["forwards"]
            self.assertEqual([(f["bindPort"], f["actualPort"]) for f in back],
                             [(0, first["actualPort"])])
            self.assertEqual(curl("http://127.0.0.1:%d/file.txt" % first["actualPort"]),
                             (0, PAYLOAD))
            # Still the same forward for the interface: starting it again answers the running
            # one, and the id it lists now stops it.
            listed = [f["id"] for f in host.listed()]
            self.assertEqual(listed, [back[0]["id"]])
            self.assertNotEqual(listed[0], first["id"])
            self.assertEqual(host.start(spec("local", 0, self.http.port))["ok"]["id"], listed[0])
            self.assertEqual(host.stop(listed[0])["ok"], None)
            self.assertTrue(refuses(first["actualPort"]))
            self.assertEqual(host.listed(), [])

    def test_a_forward_on_a_taken_port_fails_once_and_leaves_the_other_forwards_alone(self):
        with Headless(TIME_SCALE) as h:
            host = ForwardHost(h, self.peer.host_profile("fw-taken"))
            taken = socket.socket()
            taken.bind(("127.0.0.1", 0))
            taken.listen(1)
            busy = taken.getsockname()[1]
            failed = host.start(spec("local", busy, self.http.port))["error"]
            self.assertTrue(failed["detail"].startswith("bind 127.0.0.1:%d failed: " % busy),
                            failed)
            other = host.start(spec("local", 0, self.http.port))["ok"]
            self.assertEqual(curl("http://127.0.0.1:%d/file.txt" % other["actualPort"]),
                             (0, PAYLOAD))
            # The host settles without the failed forward: nothing of it is retried or
            # reported again.
            host.d.wait_event(
                lambda e: e["event"] == "connections://changed"
                and e["payload"]["hostId"] == "fw-taken" and e["payload"]["settled"]
                and [f["id"] for f in e["payload"]["forwards"]] == [other["id"]]
                and e["payload"]["result"]["tunnelsRequested"] == 1
                and e["payload"]["result"]["failures"] == [], timeout=10)
            # Once its port is free it does not come up unasked; the next start settles after
            # a pass that saw the port free.
            taken.close()
            dynamic = host.start(spec("dynamic", 0, 0))["ok"]
            self.assertTrue(refuses(busy))
            self.assertEqual(sorted(f["id"] for f in host.listed()),
                             sorted([other["id"], dynamic["id"]]))


class TargetServer:
    """A target on 127.0.0.1 that runs `serve(connection)` for each connection it accepts."""

    def __init__(self, serve):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self.results = []
        self._serve = serve
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            with conn:
                self.results.append(self._serve(conn))

    def close(self):
        self.sock.close()


def read_text(path):
    with open(path) as f:
        return f.read()


def read_to_end(conn):
    chunks = []
    while True:
        chunk = conn.recv(65536)
        if not chunk:
            return b"".join(chunks)
        chunks.append(chunk)


def hash_to_end(conn):
    digest = hashlib.sha256()
    while True:
        chunk = conn.recv(1 << 20)
        if not chunk:
            return digest.hexdigest()
        digest.update(chunk)


class ForwardStreamsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.peer = SshdPeer()

    @classmethod
    def tearDownClass(cls):
        cls.peer.close()

    def test_refused_target_half_closes_and_a_bulk_transfer(self):
        stderr_path = os.path.join(tempfile.mkdtemp(prefix="ombrel-fw-"), "stderr")

        def answer_after_eof(conn):
            # The client's end of stream reaches here; the answer still goes back.
            got = read_to_end(conn)
            conn.sendall(b"got " + got)
            return got

        def hash_and_answer(conn):
            digest = hash_to_end(conn)
            conn.sendall(digest.encode())
            return digest

        def speak_first_then_listen(conn):
            # Our end of stream reaches the client, which can still send.
            conn.sendall(b"hello")
            conn.shutdown(socket.SHUT_WR)
            return read_to_end(conn)

        answer, bulk, speaker = (TargetServer(answer_after_eof), TargetServer(hash_and_answer),
                                 TargetServer(speak_first_then_listen))
        closed_port = free_port()
        try:
            with Headless(TIME_SCALE, stderr_path=stderr_path) as h:
                host = ForwardHost(h, self.peer.host_profile("streams"))
                refused = host.start(spec("local", 0, closed_port))["ok"]["actualPort"]
                for _ in range(2):  # the listener goes on accepting after a refusal
                    with socket.create_connection(("127.0.0.1", refused), timeout=10) as c:
                        c.settimeout(10)
                        self.assertEqual(c.recv(1), b"")
                # The refusal closes the client's socket before the line is written.
                self.assertTrue(wait_until(lambda: "direct-tcpip open failed: Channel opening "
                                           "failure" in read_text(stderr_path)))

                port = host.start(spec("local", 0, answer.port))["ok"]["actualPort"]
                with socket.create_connection(("127.0.0.1", port), timeout=10) as c:
                    c.sendall(b"question")
                    c.shutdown(socket.SHUT_WR)
                    self.assertEqual(read_to_end(c), b"got question")

                port = host.start(spec("local", 0, speaker.port))["ok"]["actualPort"]
                with socket.create_connection(("127.0.0.1", port), timeout=10) as c:
                    c.settimeout(10)
                    self.assertEqual(c.recv(5), b"hello")
                    self.assertEqual(c.recv(5), b"")
                    c.sendall(b"after your end")
                    c.shutdown(socket.SHUT_WR)
                    read_to_end(c)
                deadline = time.monotonic() + 10
                while not speaker.results and time.monotonic() < deadline:
                    time.sleep(0.02)
                self.assertEqual(speaker.results, [b"after your end"])

                port = host.start(spec("local", 0, bulk.port))["ok"]["actualPort"]
                block = os.urandom(1 << 20)
                expected = hashlib.sha256()
                with socket.create_connection(("127.0.0.1", port), timeout=60) as c:
                    for _ in range(100):
                        c.sendall(block)
                        expected.update(block)
                    c.shutdown(socket.SHUT_WR)
                    self.assertEqual(read_to_end(c).decode(), expected.hexdigest())
        finally:
            for server in (answer, bulk, speaker):
                server.close()


SCRIPTED_SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                               "forwarding_ssh_server.py")


class ScriptedSshServer:
    """forwarding_ssh_server.py under Debian's python3 (paramiko), stopped by its pid."""

    def __init__(self, folder):
        host_key = os.path.join(folder, "scripted_host")
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", host_key],
                       check=True)
        self.proc = subprocess.Popen(["/usr/bin/python3", SCRIPTED_SERVER, host_key],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.port = int(self.proc.stdout.readline().split()[1])

    def open(self, connection, address, port, text):
        self.proc.stdin.write("open %d %s %d %s\n" % (connection, address, port, text))
        self.proc.stdin.flush()
        return self.proc.stdout.readline().rstrip("\n")

    def close(self):
        self.proc.kill()
        self.proc.wait()


class ServerOpenedChannelsTest(unittest.TestCase):
    def test_only_a_running_remote_forward_takes_a_server_opened_channel(self):
        folder = tempfile.mkdtemp(prefix="ombrel-scripted-")
        user_key = os.path.join(folder, "user")
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", user_key], check=True)
        server = ScriptedSshServer(folder)
        local_target = TargetServer(read_to_end)
        remote_target = TargetServer(lambda conn: conn.sendall(b"got " + read_to_end(conn)))
        try:
            with Headless(TIME_SCALE) as h:
                host = ForwardHost(h, {"id": "scripted", "name": "scripted", "host": "127.0.0.1",
                                       "port": server.port, "username": "tester",
                                       "auth": {"type": "key", "keyPath": user_key}})
                local = host.start(spec("local", 0, local_target.port))["ok"]
                remote_port = free_port()
                self.assertIn("ok", host.start(spec("remote", remote_port, remote_target.port)))
                # The local forward's own address and port: refused, and its target is never
                # reached from here.
                self.assertEqual(server.open(0, "127.0.0.1", local["actualPort"], "x"),
                                 "refused 1")
                self.assertEqual(server.open(0, "127.0.0.1", remote_port, "question"),
                                 "accepted got question")
                # Another address for the remote forward's port reaches it as well.
                self.assertEqual(server.open(0, "198.51.100.7", remote_port, "again"),
                                 "accepted got again")
                self.assertEqual(server.open(0, "127.0.0.1", free_port(), "x"), "refused 1")
                self.assertEqual(local_target.results, [])
        finally:
            for peer in (server, local_target, remote_target):
                peer.close()


if __name__ == "__main__":
    unittest.main()
