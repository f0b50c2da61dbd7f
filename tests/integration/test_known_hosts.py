import os
import queue
import subprocess
import tempfile
import unittest

from connection_driver import Driver, settings_document
from headless import Headless
from sshd_peer import SharedSshdTest

# The host-key prompt waits 6 s instead of 60.
TIME_SCALE = "--time-scale=0.1"


def public_key_line(folder, name):
    """ "<type> <base64>" of a fresh ed25519 key."""
    path = os.path.join(folder, name)
    subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", path], check=True)
    with open(path + ".pub") as f:
        return " ".join(f.read().split()[:2])


class KnownHostsCommandsTest(unittest.TestCase):
    # A byte that is not UTF-8 anywhere in the file must leave the list usable: its line is
    # not listed, and rewriting the file keeps it byte for byte.
    def test_a_line_that_is_not_utf8_neither_blocks_nor_is_lost(self):
        with tempfile.TemporaryDirectory() as keys, Headless() as h:
            a = public_key_line(keys, "a")
            b = public_key_line(keys, "b")
            bad = ("caf\xe9 " + a + " \xff").encode("latin-1") + b"\n"
            os.makedirs(h.data_dir)
            path = os.path.join(h.data_dir, "known_hosts")
            with open(path, "wb") as f:
                f.write(bad + ("h %s\n[g]:2222 %s\n" % (a, b)).encode())

            listed = h.call("known_hosts_list")["ok"]
            self.assertEqual([(e["host"], e["port"]) for e in listed], [("h", 22), ("g", 2222)])
            self.assertEqual(h.call("known_hosts_remove", {"entryId": listed[0]["id"]}), {"id": 2, "ok": None})
            with open(path, "rb") as f:
                self.assertEqual(f.read(), bad + ("[g]:2222 %s\n" % b).encode())
            self.assertEqual(h.call("known_hosts_clear"), {"id": 3, "ok": None})
            with open(path, "rb") as f:
                self.assertEqual(f.read(), bad)
            self.assertEqual(h.call("known_hosts_list"), {"id": 4, "ok": []})


class HostKeyQuestionTest(SharedSshdTest):
    """An unknown key is put to the user once, however many connects meet it."""

    def prompts(self, d):
        return [e["payload"]["requestKey"] for e in d.events
                if e["event"] == "connections://host-key"]

    def settled(self, d, host_id, predicate):
        return d.wait_event(lambda e: e["event"] == "connections://changed"
                            and e["payload"]["hostId"] == host_id and e["payload"]["settled"]
                            and predicate(e["payload"]), timeout=30)["payload"]

    def online(self, d, host_id):
        self.settled(d, host_id, lambda s: s["terminal"]["status"] == "online"
                     and s["file"]["status"] == "online")

    def answer(self, d, request_key):
        reply = d.call("ssh_host_key_decide", {"progressKey": request_key, "accepted": True})
        self.assertIn("ok", reply)

    def test_an_unanswered_question_is_not_put_again_by_the_file_transport(self):
        with Headless(TIME_SCALE) as h:
            d = Driver(h)
            d.call("connections_initialize",
                   {"config": settings_document([self.peer.host_profile("web1")])})
            failed = self.settled(d, "web1", lambda s: s["terminal"].get("error"))
            timeout = {"code": "ssh.host_key_confirmation_timeout"}
            self.assertEqual((failed["terminal"]["error"], failed["file"].get("error")),
                             (timeout, timeout))
            self.assertEqual(len(self.prompts(d)), 1)
            # The next attempt asks once more, and that answer serves both transports.
            d.wait_event(lambda e: len(self.prompts(d)) == 2, timeout=20)
            self.answer(d, self.prompts(d)[1])
            self.online(d, "web1")
            self.assertEqual([key.split("-")[2] for key in self.prompts(d)],
                             ["terminal", "terminal"])

    def test_connects_that_meet_an_open_question_wait_for_its_answer(self):
        # Two saved hosts on one server connect at once.
        hosts = [self.peer.host_profile("one"), self.peer.host_profile("two")]
        with Headless(TIME_SCALE) as h:
            d = Driver(h)
            d.call("connections_initialize", {"config": settings_document(hosts)})
            d.wait_event(lambda e: e["event"] == "connections://host-key")
            # Long enough for the other connect to reach the key on loopback, well within the
            # prompt's 6 s: it waits instead of asking.
            try:
                d.wait_event(lambda e: len(self.prompts(d)) > 1, timeout=2)
            except (AssertionError, queue.Empty):
                pass
            self.assertEqual(len(self.prompts(d)), 1)
            self.answer(d, self.prompts(d)[0])
            for host_id in ("one", "two"):
                self.online(d, host_id)
            self.assertEqual(len(self.prompts(d)), 1)

if __name__ == "__main__":
    unittest.main()
