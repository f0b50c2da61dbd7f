"""The connection manager through ombrel-headless against a private OpenSSH sshd: host entries,
the supervisor's connects and retries, the connection commands and the settings reconcile."""

import json
import os
import shutil
import socket
import tempfile
import threading
import time
import unittest

from connection_driver import Driver, settings_document
from headless import Headless
from sshd_peer import SharedSshdTest, SshdPeer

# Limits a hundredth of their length: the retry waits become 30, 60, 120, 240, 300 ms.
TIME_SCALE = "--time-scale=0.01"
# A tenth, for tests that log in and out again and wait on no retry: a hundredth leaves a key
# login 700 ms, which a loaded two-core machine running the sanitizer build can miss.
LOGIN_SCALE = "--time-scale=0.1"


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class ChainAtStartTest(unittest.TestCase):
    def test_initialisation_answers_when_a_saved_host_jumps_through_another(self):
        # The second host's supervisor starts on the initialising thread and looks its chain up
        # in the host registry; both ports are closed, so nothing else can answer for it.
        port = closed_port()
        hosts = [{"id": "jump", "name": "jump", "host": "127.0.0.1", "port": port,
                  "username": "u", "auth": {"type": "agent"}},
                 {"id": "target", "name": "target", "host": "127.0.0.1", "port": port,
                  "username": "u", "auth": {"type": "agent"}, "jumpChain": ["jump"]}]
        with Headless(TIME_SCALE) as h:
            init = Driver(h).call("connections_initialize",
                                  {"config": settings_document(hosts)}, timeout=20)
            self.assertEqual(sorted(c["hostId"] for c in init["ok"]["connections"]),
                             ["jump", "target"])


class ConnectionCommandsTest(SharedSshdTest):
    def test_a_saved_host_connects_once_its_key_is_accepted_and_follows_the_commands(self):
        host = self.peer.host_profile("web1")
        with Headless(LOGIN_SCALE) as h:
            d = Driver(h)
            init = d.call("connections_initialize", {"config": settings_document([host])})["ok"]
            self.assertEqual([c["hostId"] for c in init["connections"]], ["web1"])
            self.assertEqual(init["hostKeys"], [])
            self.assertIsNone(init["workspace"])

            ensured = d.call("connection_ensure", {"host": host, "owner": "terminal"},
                             on_event=d.accept_host_keys)
            session = ensured["ok"]
            self.assertTrue(session, ensured)
            out = d.call("ssh_exec", {"sessionId": session, "command": "echo hi"})["ok"]
            self.assertEqual(out["stdout"], "hi\n")
            self.assertEqual(d.call("connection_session", {"hostId": "web1", "owner": "terminal"})["ok"],
                             session)
            file_session = d.call("connection_session", {"hostId": "web1", "owner": "file"})["ok"]
            self.assertTrue(file_session)
            self.assertNotEqual(file_session, session)

            resources = d.call("connection_resources", {"hostId": "web1"})["ok"]
            self.assertEqual(resources["terminalSessionId"], session)
            self.assertEqual(resources["fileSessionId"], file_session)
            self.assertTrue(resources["terminalTransportActive"] and resources["fileTransportActive"])
            self.assertTrue(resources["hasActive"])
            self.assertEqual(resources["paneIds"], [])
            self.assertEqual(len(resources["terminalPool"]), 1)
            self.assertTrue(resources["terminalPool"][0]["primary"])

            result = d.call("connection_reconnect", {"hostId": "web1", "host": host})["ok"]
            self.assertEqual(result["sftpRequested"], 1)
            self.assertEqual(result["sftpRestored"], 1)
            self.assertEqual(result["failures"], [])
            renewed = d.call("connection_session", {"hostId": "web1", "owner": "terminal"})["ok"]
            self.assertNotEqual(renewed, session)

            self.assertEqual(d.call("connection_disconnect", {"hostId": "web1"}), {"id": d.h._next_id, "ok": None})
            resources = d.call("connection_resources", {"hostId": "web1"})["ok"]
            self.assertFalse(resources["hasActive"])
            self.assertEqual(resources["terminalSessionId"], "")
            gone = d.call("connection_session", {"hostId": "web1", "owner": "terminal"}, timeout=30)
            self.assertEqual(gone["error"]["code"], "ssh.connect_failed_or_timeout")

            # Revisions of one host only grow, and no snapshot is published twice.
            snapshots = [dict(s, _t=0) for s in d.snapshots("web1")]
            revisions = [s["revision"] for s in snapshots]
            self.assertEqual(revisions, sorted(set(revisions)))
            for before, after in zip(snapshots, snapshots[1:]):
                self.assertNotEqual(dict(before, revision=0), dict(after, revision=0))

    def test_key_paths_written_with_a_tilde_are_read_below_the_home_folder(self):
        with Headless(LOGIN_SCALE) as h:
            ssh_dir = os.path.join(h.home, ".ssh")
            os.makedirs(ssh_dir, mode=0o700)
            shutil.copy(self.peer.user_key, os.path.join(ssh_dir, "id_ed25519"))
            shutil.copy(self.peer.user_key + ".pub", os.path.join(ssh_dir, "id_ed25519.pub"))
            d = Driver(h)
            host = self.peer.host_profile("tilde",
                                          auth={"type": "key", "keyPath": "~/.ssh/id_ed25519"})
            session = d.call("connection_ensure", {"host": host, "owner": "terminal"},
                             on_event=d.accept_host_keys)
            self.assertTrue(session.get("ok"), session)
            out = d.call("ssh_exec", {"sessionId": session["ok"], "command": "echo hi"})["ok"]
            self.assertEqual(out["stdout"], "hi\n")
            fingerprint = d.call("key_fingerprint", {"keyPath": "~/.ssh/id_ed25519.pub"})
            self.assertTrue(fingerprint.get("ok", {}).get("fingerprint", "").startswith("SHA256:"),
                            fingerprint)

    def test_a_quick_host_without_panes_is_forgotten_with_its_secret_on_disconnect(self):
        quick = self.peer.host_profile(
            "quick-1", auth={"type": "password", "passwordId": "quick-1:pw"})
        with Headless(LOGIN_SCALE) as h:
            d = Driver(h)
            self.assertIn("ok", d.call("connection_quick_secret", {"id": "quick-1:pw", "secret": "x"}))
            # The password is wrong: sshd refuses it, and an authentication failure is permanent.
            failed = d.call("connection_ensure", {"host": quick, "owner": "terminal"},
                            on_event=d.accept_host_keys)
            self.assertIn("error", failed)
            resources = d.call("connection_resources", {"hostId": "quick-1"})["ok"]
            self.assertFalse(resources["fileTransportActive"])
            self.assertIn("ok", d.call("connection_disconnect", {"hostId": "quick-1"}))
            missing = d.call("connection_session", {"hostId": "quick-1", "owner": "terminal"}, timeout=30)
            self.assertEqual(missing["error"]["code"], "ssh.host_config_missing")
            # Its secret went with it: a new entry of the host finds no password.
            again = d.call("connection_ensure", {"host": quick, "owner": "terminal"})
            self.assertEqual(again["error"]["code"], "ssh.password_missing_in_vault")


class StoreWriteTest(SharedSshdTest):
    def test_the_reconcile_runs_only_after_initialize_and_follows_the_host_list(self):
        host = self.peer.host_profile("web1")
        with Headless(TIME_SCALE) as h:
            d = Driver(h)
            # Before initialize only the cache changes: no entry, no event.
            self.assertIn("ok", d.call("store_write", {"json": json.dumps(settings_document([host]))}))
            self.assertEqual(d.call("connection_resources", {"hostId": "web1"})["error"]["code"],
                             "ssh.host_config_missing")
            self.assertEqual(d.snapshots("web1"), [])

            d.call("connections_initialize", {"config": settings_document([host])})
            session = d.call("connection_ensure", {"host": host, "owner": "terminal"},
                             on_event=d.accept_host_keys)["ok"]
            self.assertTrue(session)

            # An online host keeps its sessions when its profile changes, its port included.
            changed = dict(host, name="renamed", port=1)
            d.call("store_write", {"json": json.dumps(settings_document([changed]))})
            self.assertEqual(d.call("connection_session", {"hostId": "web1", "owner": "terminal"})["ok"],
                             session)

            d.call("store_write", {"json": json.dumps(settings_document([]))})
            removed = d.wait_event(lambda e: e["event"] == "connections://changed"
                                   and e["payload"]["hostId"] == "web1" and e["payload"]["removed"])
            self.assertEqual(removed["payload"]["terminal"]["status"], "offline")

            d.call("store_write", {"json": json.dumps(settings_document([host]))})
            resources = d.call("connection_resources", {"hostId": "web1"})["ok"]
            self.assertTrue(resources["terminalTransportActive"] and resources["fileTransportActive"])
            revived = d.call("connection_session", {"hostId": "web1", "owner": "terminal"},
                             on_event=d.accept_host_keys)["ok"]
            self.assertTrue(revived)
            self.assertNotEqual(revived, session)
            self.assertFalse(d.snapshots("web1")[-1]["removed"])

    def test_a_changed_port_rebuilds_an_offline_host_only(self):
        host = self.peer.host_profile("web2", port=1)  # nobody listens there
        with Headless(TIME_SCALE) as h:
            d = Driver(h)
            d.call("connections_initialize", {"config": settings_document([host])})
            d.wait_event(lambda e: e["event"] == "connections://changed"
                         and e["payload"]["settled"] and e["payload"]["result"]["failures"])
            generation = d.snapshots("web2")[-1]["generation"]
            d.call("store_write", {"json": json.dumps(settings_document([self.peer.host_profile("web2")]))})
            online = d.wait_event(lambda e: e["event"] == "connections://changed"
                                  and e["payload"]["generation"] == generation + 1
                                  and e["payload"]["settled"], timeout=30)
            self.assertEqual(online["payload"]["generation"], generation + 1)


class RetryTest(unittest.TestCase):
    def test_a_dropped_host_is_retried_at_once_then_on_the_schedule_and_a_request_skips_the_wait(self):
        # A tenth: the waits are 0.3, 0.6, 1.2, 2.4 and then 3 s.
        with SshdPeer() as peer, Headless("--time-scale=0.1") as h:
            d = Driver(h)
            host = peer.host_profile("web1")
            d.call("connections_initialize", {"config": settings_document([host])})
            self.assertTrue(d.call("connection_ensure", {"host": host, "owner": "terminal"},
                                   on_event=d.accept_host_keys)["ok"])
            peer.stop_listener()
            self.assertGreater(peer.kill_sessions(), 0)
            d.wait_event(lambda e: e["event"] == "connections://changed"
                         and e["payload"]["result"]["failures"]
                         and e["payload"]["attempt"] == 5, timeout=30)
            failing = [(s["_t"], s["attempt"]) for s in d.snapshots("web1")
                       if s["settled"] and s["result"]["failures"]]
            self.assertEqual([a for _, a in failing], [1, 2, 3, 4, 5])
            gaps = [b[0] - a[0] for a, b in zip(failing, failing[1:])]
            # 0.3, 0.6, 1.2, 2.4 s apart, give or take the refused connect itself. Events are
            # timed as the test reads them, and the first ones wait while it stops sshd: only
            # the later gaps are compared with their waits.
            self.assertGreaterEqual(gaps[2], 1.2 * 0.9)
            self.assertGreaterEqual(gaps[3], 2.4 * 0.9)
            self.assertLess(gaps[0], gaps[2])
            self.assertLess(gaps[1], gaps[3])

            # The sixth attempt is due 3 s after the fifth; the ensure's request does not wait
            # for it.
            peer.start()
            session = d.call("connection_ensure", {"host": host, "owner": "terminal"})["ok"]
            self.assertTrue(session)
            answered = [s for s in d.snapshots("web1") if s["settled"] and not s["result"]["failures"]]
            self.assertLess(answered[-1]["_t"] - failing[-1][0], 3.0)

    def test_a_missing_key_file_is_published_once_and_not_retried(self):
        with SshdPeer() as peer, Headless(TIME_SCALE) as h:
            d = Driver(h)
            host = peer.host_profile("web1", auth={"type": "key", "keyPath": "/nonexistent/key"})
            d.call("connections_initialize", {"config": settings_document([host])})
            reply = d.call("connection_session", {"hostId": "web1", "owner": "terminal"},
                           on_event=d.accept_host_keys)
            self.assertIn("error", reply)
            time.sleep(1.5)  # five retry periods at this scale
            d.call("connection_resources", {"hostId": "web1"})
            failed = [s for s in d.snapshots("web1") if s["settled"] and s["result"]["failures"]]
            self.assertEqual([s["attempt"] for s in failed], [1])


class SilentListener:
    """Accepts connections on 127.0.0.1 and never sends a byte: an SSH handshake with it waits
    for the server's identification until its time limit."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self.accepted = []
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                self.accepted.append(self.sock.accept()[0])
            except OSError:
                return

    def close(self):
        self.sock.close()
        for conn in self.accepted:
            conn.close()


class WaitsAndScriptsTest(SharedSshdTest):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="ombrel-scripts-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def test_a_disconnect_ends_an_ensure_waiting_on_a_silent_server(self):
        silent = SilentListener()
        self.addCleanup(silent.close)
        host = self.peer.host_profile("web1", port=silent.port)
        with Headless() as h:
            d = Driver(h)
            ensure = d.send("connection_ensure", {"host": host, "owner": "terminal"})
            d.wait_event(lambda e: e["event"] == "connections://changed"
                         and e["payload"]["terminal"]["status"] == "connecting")
            deadline = time.monotonic() + 10
            while not silent.accepted and time.monotonic() < deadline:
                time.sleep(0.02)
            self.assertEqual(len(silent.accepted), 1)
            disconnect = d.send("connection_disconnect", {"hostId": "web1"})
            # The handshake's own limit is 70 s: an answer within 20 s is the supersession.
            self.assertEqual(d.reply(ensure, timeout=20)["error"]["code"],
                             "ssh.connection_superseded")
            self.assertIn("ok", d.reply(disconnect, timeout=20))

    def test_the_post_connect_script_runs_on_the_new_session(self):
        marker = os.path.join(self.dir, "post-connect")
        host = self.peer.host_profile("web1", postConnectScript="  touch '%s'\n" % marker)
        with Headless(LOGIN_SCALE) as h:
            d = Driver(h)
            self.assertIn("ok", d.call("connection_ensure", {"host": host, "owner": "terminal"},
                                       on_event=d.accept_host_keys))
            self.assertTrue(os.path.exists(marker))

    def test_a_pre_connect_script_that_never_ends_delays_the_connect_by_its_limit(self):
        host = self.peer.host_profile("web1", preConnectScript="sleep 60")
        with Headless("--time-scale=0.1") as h:  # the 30 s wait becomes 3 s
            d = Driver(h)
            started = time.monotonic()
            self.assertIn("ok", d.call("connection_ensure", {"host": host, "owner": "terminal"},
                                       on_event=d.accept_host_keys))
            self.assertGreaterEqual(time.monotonic() - started, 3.0)

    def test_repeated_attempts_leave_no_pre_connect_terminal_behind(self):
        pids = os.path.join(self.dir, "pids")
        host = self.peer.host_profile("web1", port=1,  # nobody listens there
                                      preConnectScript="echo $$ >> '%s'; sleep 60" % pids)
        with Headless(TIME_SCALE) as h:
            d = Driver(h)
            d.call("connections_initialize", {"config": settings_document([host])})
            d.wait_event(lambda e: e["event"] == "connections://changed"
                         and e["payload"]["attempt"] >= 3, timeout=60)
            d.call("connection_disconnect", {"hostId": "web1"})
            with open(pids) as f:
                started = [int(line) for line in f.read().split()]
            self.assertGreaterEqual(len(started), 3)
            deadline = time.monotonic() + 10
            while any(_alive(pid) for pid in started) and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertEqual([pid for pid in started if _alive(pid)], [])


def _alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False


if __name__ == "__main__":
    unittest.main()
