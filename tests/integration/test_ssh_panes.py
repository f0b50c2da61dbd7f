"""SSH terminal panes through ombrel-headless against a private OpenSSH sshd: the pane set of
connection_panes becomes shell channels on the host's pooled sessions; the pane commands, the
pool's limits, a server that runs out of sessions, exited shells and dropped sessions."""

import os
import tempfile
import time
import unittest

from connection_driver import Driver, settings_document
from headless import Headless
from sshd_peer import SharedSshdTest, SshdPeer
from terminal_client import command_lines_holding
from throwaway_user import ThrowawayUser

# A tenth: a pane's channel gets 1.5 s, and a healthy host is looked at every 100 ms.
TIME_SCALE = "--time-scale=0.1"
# The host monitor's probes open channels of their own; these tests count a session's channels.
OPTIONS = (TIME_SCALE, "--test-commands", "--host-monitor=off")


def pane(pane_id, host_id, cols=80, rows=24, **extra):
    spec = {"id": pane_id, "hostId": host_id, "cols": cols, "rows": rows}
    spec.update(extra)
    return spec


def by_id(snapshot):
    return {p["id"]: p for p in snapshot["panes"]}


class PaneSession:
    """One headless driver with the host's panes and the shells behind them."""

    def __init__(self, headless, host):
        self.d = Driver(headless)
        self.host = host
        self.id = host["id"]
        self.d.call("connections_initialize", {"config": settings_document([host])})

    def set_panes(self, panes, workspace=None):
        return self.d.call("connection_panes",
                           {"panes": panes, "hosts": [self.host], "workspace": workspace})

    def served(self, pane_id):
        """The settled snapshot that serves the pane, answering host-key prompts meanwhile."""
        return self.d.call("connection_pane", {"paneId": pane_id, "hostId": self.id},
                           on_event=self.d.accept_host_keys)

    def snapshot_where(self, predicate, timeout=60):
        return self.d.wait_event(
            lambda e: e["event"] == "connections://changed" and e["payload"]["hostId"] == self.id
            and e["payload"]["settled"] and predicate(e["payload"]), timeout)["payload"]

    def text(self, channel_id):
        attached = self.d.call("ssh_attach_channel", {"channelId": channel_id, "afterSeq": None})
        return "".join(chunk["data"] for chunk in attached["ok"]["chunks"])

    def run(self, channel_id, command, timeout=15):
        """Types `command` and returns the shell's output once a marker follows it."""
        marker = "done-%d" % time.monotonic_ns()
        # The shell prints the marker joined; its echo of the typed line keeps a quote.
        typed = "%s; echo '%s''-end'\n" % (command, marker)
        self.d.call("ssh_write", {"channelId": channel_id, "data": typed})
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            text = self.text(channel_id)
            if marker + "-end" in text:
                return text[:text.rindex(marker + "-end")]
            time.sleep(0.05)
        raise AssertionError("no answer to %r; the channel shows %r"
                             % (command, self.text(channel_id)))


class PanesTest(SharedSshdTest):
    def test_two_panes_get_two_shells_on_one_session_and_the_mirror_comes_back(self):
        with Headless(*OPTIONS) as h:
            s = PaneSession(h, self.peer.host_profile("web1"))
            workspace = {"spaces": [{"id": "s1"}]}
            self.assertEqual(s.set_panes([pane("a", "web1"), pane("b", "web1")], workspace),
                             {"id": s.d.h._next_id, "ok": None})
            snapshot = s.served("b")["ok"]
            panes = by_id(snapshot)
            self.assertEqual([panes[p]["status"] for p in "ab"], ["online", "online"])
            self.assertNotEqual(panes["a"]["backendId"], panes["b"]["backendId"])
            self.assertEqual({panes[p]["sshSessionId"] for p in "ab"},
                             {snapshot["terminal"]["sessionId"]})
            self.assertEqual([(e["activeChannels"], e["primary"]) for e in snapshot["terminalPool"]],
                             [(2, True)])
            self.assertEqual(snapshot["result"]["terminalRestored"], 2)
            self.assertIn("pane-10", s.run(panes["a"]["backendId"], "echo pane-$((0xa))"))
            self.assertIn("pane-11", s.run(panes["b"]["backendId"], "echo pane-$((0xb))"))

            # A pane of an unknown host changes nothing, though the mirror is replaced; a null
            # workspace keeps the mirror.
            refused = s.set_panes([pane("a", "web1"), pane("x", "nowhere")], {"v": 2})
            self.assertEqual(refused["error"]["code"], "ssh.host_config_missing")
            self.assertEqual(s.d.call("connection_resources", {"hostId": "web1"})["ok"]["paneIds"],
                             ["a", "b"])
            s.set_panes([pane("a", "web1"), pane("b", "web1")], None)
            init = s.d.call("connections_initialize", {"config": settings_document([s.host])})
            self.assertEqual(init["ok"]["workspace"], {"v": 2})

            # Closing a pane by its channel ends that shell only.
            self.assertIn("ok", s.d.call("connection_close_channel",
                                         {"channelId": panes["b"]["backendId"]}))
            closed = s.d.call("ssh_attach_channel", {"channelId": panes["b"]["backendId"]})
            self.assertTrue(closed["error"]["detail"].startswith("ssh channel not found"))
            self.assertEqual(s.d.call("connection_resources", {"hostId": "web1"})["ok"]["paneIds"],
                             ["a"])
            self.assertIn("pane-10", s.run(panes["a"]["backendId"], "echo pane-$((0xa))"))
            self.assertIn("ok", s.d.call("connection_close_pane", {"paneId": "a"}))
            self.assertEqual(s.d.call("connection_resources", {"hostId": "web1"})["ok"]["paneIds"],
                             [])

    def test_the_seventh_pane_takes_a_second_pool_session_or_finds_the_pool_exhausted(self):
        seven = ["p%d" % n for n in range(1, 8)]
        with Headless(*OPTIONS) as h:
            s = PaneSession(h, self.peer.host_profile(
                "pool", sshPool={"channelsPerConnection": 8, "maxConnections": 64}))
            s.set_panes([pane(p, "pool") for p in seven])
            snapshot = s.served("p7")["ok"]
            panes = by_id(snapshot)
            self.assertEqual({panes[p]["status"] for p in seven}, {"online"})
            pool = snapshot["terminalPool"]
            self.assertEqual([(e["primary"], e["activeChannels"], e["channelLimit"]) for e in pool],
                             [(True, 6, 8), (False, 1, 8)])
            self.assertEqual(panes["p7"]["sshSessionId"], pool[1]["sessionId"])
            self.assertEqual({panes[p]["sshSessionId"] for p in seven[:6]}, {pool[0]["sessionId"]})

        eight = seven + ["p8"]
        with Headless(*OPTIONS) as h:
            s = PaneSession(h, self.peer.host_profile(
                "single", sshPool={"channelsPerConnection": 8, "maxConnections": 1}))
            s.set_panes([pane(p, "single") for p in eight])
            self.assertEqual(s.served("p7")["error"]["code"], "ssh.pool_exhausted")
            snapshot = s.served("p1")["ok"]
            panes = by_id(snapshot)
            self.assertEqual({panes[p]["status"] for p in seven[:6]}, {"online"})
            for p in ("p7", "p8"):
                self.assertEqual((panes[p]["status"], panes[p]["error"]["code"]),
                                 ("offline", "ssh.pool_exhausted"))
            self.assertEqual([(f["name"], f["error"]["code"]) for f in snapshot["result"]["failures"]],
                             [("p7", "ssh.pool_exhausted"), ("p8", "ssh.pool_exhausted")])
            self.assertEqual(len(snapshot["terminalPool"]), 1)

    def test_the_pane_set_changes_only_what_it_must(self):
        with Headless(*OPTIONS) as h:
            s = PaneSession(h, self.peer.host_profile("demand"))
            s.set_panes([pane("a", "demand")])
            first = s.served("a")["ok"]
            channel = by_id(first)["a"]["backendId"]

            # The same panes again: no request, so no snapshot.
            s.set_panes([pane("a", "demand")])
            time.sleep(0.5)
            s.d.call("connection_resources", {"hostId": "demand"})
            self.assertEqual(max(e["request"] for e in s.d.snapshots("demand")), first["request"])

            # Another width is a request of the same generation; the shell stays.
            s.set_panes([pane("a", "demand", cols=100)])
            wider = s.snapshot_where(lambda p: p["request"] > first["request"])
            self.assertEqual(wider["generation"], first["generation"])
            self.assertEqual(by_id(wider)["a"]["backendId"], channel)

            # A disconnected host keeps its panes, offline; a new pane turns its terminal on.
            self.assertIn("ok", s.d.call("connection_disconnect", {"hostId": "demand"}))
            off = s.snapshot_where(lambda p: p["generation"] > first["generation"])
            self.assertEqual(by_id(off)["a"], {"id": "a", "backendId": None, "sshSessionId": None,
                                               "status": "offline", "exitCode": None, "error": None})
            s.set_panes([pane("a", "demand", cols=100), pane("b", "demand")])
            back = s.served("b")["ok"]
            self.assertGreater(back["generation"], off["generation"])
            self.assertEqual(back["terminal"]["status"], "online")
            self.assertEqual({p["status"] for p in back["panes"]}, {"online"})

    def test_a_pane_shell_gets_its_size_terminal_init_script_and_exit(self):
        with tempfile.TemporaryDirectory() as tmp:
            log = os.path.join(tmp, "init.log")
            host = self.peer.host_profile(
                "shells", shellInitScript="  \n echo init-ran >> %s  \n" % log)
            with Headless(*OPTIONS) as h:
                s = PaneSession(h, host)
                s.set_panes([pane("tiny", "shells", cols=0, rows=1, termType="   "),
                             pane("quits", "shells")])
                panes = by_id(s.served("tiny")["ok"])
                tiny = panes["tiny"]["backendId"]
                self.assertIn("2 2", s.run(tiny, "stty size"))
                self.assertIn("term=xterm-256color", s.run(tiny, "echo term=$TERM"))

                quits = panes["quits"]["backendId"]
                s.d.call("ssh_write", {"channelId": quits, "data": "exit 0\n"})
                written = time.monotonic()
                exited = s.snapshot_where(
                    lambda p: by_id(p).get("quits", {}).get("status") == "exited")
                self.assertLess(time.monotonic() - written, 1.5)
                self.assertEqual((by_id(exited)["quits"]["exitCode"],
                                  by_id(exited)["quits"]["backendId"]), (0, quits))
                self.assertEqual(exited["result"]["terminalRestored"], 1)

                # More passes (a resize is a request) neither reopen it nor rerun the script.
                s.set_panes([pane("tiny", "shells", cols=0, rows=1, termType="   "),
                             pane("quits", "shells", cols=81)])
                later = s.snapshot_where(lambda p: p["request"] > exited["request"])
                self.assertEqual(by_id(later)["quits"]["status"], "exited")
                self.assertEqual(later["result"]["terminalRequested"], 1)
                with open(log) as f:
                    self.assertEqual(f.read(), "init-ran\n" * 2)  # one per pane

                started = time.monotonic()
                unknown = s.d.call("connection_close_channel", {"channelId": "no-such-channel"})
                self.assertEqual(unknown["ok"], None)
                self.assertLess(time.monotonic() - started, 1.0)

    def test_the_launcher_restores_what_the_pane_environment_names(self):
        restore = {"OMB_A": "x y", "OMB_B": "b"}
        with Headless(*OPTIONS) as h:
            s = PaneSession(h, self.peer.host_profile("env"))
            s.set_panes([
                pane("named", "env", environmentMode="whitelist", environmentNames=["OMB_A"],
                     environmentRestore=restore),
                pane("black", "env", environmentMode="blacklist", environmentRestore=restore),
                pane("plain", "env", environmentRestore=restore),
            ])
            panes = by_id(s.served("plain")["ok"])
            show = 'echo "[$OMB_A|$OMB_B]"'
            self.assertIn("[x y|]", s.run(panes["named"]["backendId"], show))
            self.assertIn("[x y|b]", s.run(panes["black"]["backendId"], show))
            self.assertIn("[|]", s.run(panes["plain"]["backendId"], show))
            # The shell's records carry its token, which no command line on the server shows
            # (the server is this machine).
            named = panes["named"]["backendId"]
            token = s.d.call("ssh_attach_channel", {"channelId": named})["ok"]["environmentToken"]
            self.assertIn("\x1b]633;OmbrelEnv;%s;OMB_A;x%%20y\x07" % token, s.text(named))
            self.assertEqual(command_lines_holding(token), [])

    def test_killing_the_session_reopens_every_pane_on_a_new_one(self):
        with Headless(*OPTIONS) as h:
            s = PaneSession(h, self.peer.host_profile("drop"))
            s.set_panes([pane("a", "drop"), pane("b", "drop")])
            before = s.served("a")["ok"]
            old_session = before["terminal"]["sessionId"]
            self.assertGreater(self.peer.kill_sessions(), 0)
            after = s.snapshot_where(lambda p: p["terminal"]["sessionId"] not in ("", old_session)
                                     and {x["status"] for x in p["panes"]} == {"online"})
            self.assertTrue(after["automatic"])
            for p in "ab":
                renewed = by_id(after)[p]
                self.assertEqual(renewed["sshSessionId"], after["terminal"]["sessionId"])
                self.assertNotEqual(renewed["backendId"], by_id(before)[p]["backendId"])
                self.assertIn("back-" + p, s.run(renewed["backendId"], "echo back-" + p))


class CapacityTest(unittest.TestCase):
    def test_a_server_out_of_sessions_teaches_the_limit_and_the_pane_opens_on_a_new_session(self):
        with SshdPeer(max_sessions=3) as peer, Headless(*OPTIONS) as h:
            s = PaneSession(h, peer.host_profile("small"))
            names = ["p1", "p2", "p3", "p4"]
            s.set_panes([pane(p, "small") for p in names])
            snapshot = s.served("p4")["ok"]
            panes = by_id(snapshot)
            self.assertEqual({panes[p]["status"] for p in names}, {"online"})
            self.assertEqual(snapshot["result"]["failures"], [])
            pool = snapshot["terminalPool"]
            self.assertEqual([(e["primary"], e["activeChannels"], e["channelLimit"]) for e in pool],
                             [(True, 3, 3), (False, 1, 3)])
            self.assertEqual(panes["p4"]["sshSessionId"], pool[1]["sessionId"])
            self.assertIn("fourth", s.run(panes["p4"]["backendId"], "echo fourth"))



@unittest.skipUnless(os.geteuid() == 0, "a throw-away user needs root")
class PasswordLoginTest(unittest.TestCase):
    def test_a_quick_host_opens_its_pane_as_a_throw_away_user_with_a_password(self):
        with ThrowawayUser() as user, SshdPeer() as peer, Headless(*OPTIONS) as h:
            s = PaneSession(h, user.quick_host(peer, "quick-pw", "quick-pw:password"))
            self.assertIn("ok", s.d.call("connection_quick_secret",
                                         {"id": "quick-pw:password", "secret": user.password}))
            s.set_panes([pane("q", "quick-pw")])
            channel = by_id(s.served("q")["ok"])["q"]["backendId"]
            self.assertIn("who=" + user.name, s.run(channel, 'echo "who=$(id -un)"'))

if __name__ == "__main__":
    unittest.main()
