"""Exec streams through ombrel-headless against a private OpenSSH sshd, on sessions from
connection_ensure: streamed output with its order and UTF-8 seams, input, kill, a command
that never reads its input, and a remote shell killed by a signal."""

import queue
import time
import unittest

from connection_driver import Driver, settings_document
from headless import Headless
from sshd_peer import SharedSshdTest

NO_EXIT_STATUS = "ssh channel closed before remote exit status (transport likely died)"


class Host:
    """One headless driver with a session on the shared sshd."""

    def __init__(self, headless, peer):
        self.d = Driver(headless)
        host = peer.host_profile("web1")
        self.d.call("connections_initialize", {"config": settings_document([host])})
        ensured = self.d.call("connection_ensure", {"host": host, "owner": "terminal"},
                              on_event=self.d.accept_host_keys)
        assert "ok" in ensured, ensured
        self.session = ensured["ok"]

    def stream(self, command):
        started = self.d.call("ssh_exec_stream", {"sessionId": self.session, "command": command})
        assert "ok" in started, started
        return started["ok"]

    def events_of(self, stream_id):
        prefix = "sshch://%s/" % stream_id
        return [(e["event"][len(prefix):], e["payload"]) for e in self.d.events
                if e["event"].startswith(prefix)]

    def wait_exit(self, stream_id, timeout=20):
        return self.d.wait_event(lambda e: e["event"] == "sshch://%s/exit" % stream_id,
                                 timeout)["payload"]

    def settle(self, seconds=0.5):
        """Collects what else comes within `seconds`."""
        try:
            self.d.wait_event(lambda e: False, seconds)
        except (AssertionError, queue.Empty):
            pass

    def chunks_and_exit(self, stream_id):
        """The stream's events once it has exited and a little longer: every chunk, then one
        exit, last."""
        self.wait_exit(stream_id)
        self.settle()
        events = self.events_of(stream_id)
        kinds = [kind for kind, _ in events]
        assert kinds.count("exit") == 1 and kinds[-1] == "exit", kinds
        return [p for kind, p in events if kind == "chunk"], events[-1][1]


class ExecStreamTest(SharedSshdTest):
    def test_output_arrives_in_order_with_one_sequence_and_whole_characters(self):
        cases = [
            ("printf a; sleep .3; printf b; sleep .3; printf c >&2",
             [(0, "a", "stdout"), (1, "b", "stdout"), (2, "c", "stderr")], 0),
            # A character split over two messages comes whole, in one chunk.
            ("printf '\\344\\275'; sleep .3; printf '\\240'", [(0, "\u4f60", "stdout")], 0),
            # An incomplete character at the end becomes U+FFFD before the exit, after the
            # other stream's output; the exit status is the command's.
            ("printf '\\344\\275'; sleep .3; printf 'e' >&2; exit 3",
             [(0, "e", "stderr"), (1, "\ufffd", "stdout")], 3),
        ]
        with Headless() as h:
            host = Host(h, self.peer)
            for command, expected, code in cases:
                with self.subTest(command=command):
                    stream_id = host.stream(command)
                    self.assertRegex(stream_id, r"^exec-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-"
                                                r"[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
                    chunks, exit_payload = host.chunks_and_exit(stream_id)
                    self.assertEqual([(c["seq"], c["data"], c["stream"]) for c in chunks], expected)
                    self.assertEqual(list(chunks[0]), ["seq", "data", "stream"])
                    self.assertEqual(exit_payload, {"code": code, "error": None})
                    self.assertEqual(list(exit_payload), ["code", "error"])

    def test_input_is_echoed_and_a_kill_ends_the_stream_once(self):
        with Headless() as h:
            host = Host(h, self.peer)
            stream_id = host.stream("cat")
            self.assertEqual(host.d.call("ssh_exec_stream_write",
                                         {"streamId": stream_id, "data": "ping\n"}),
                             {"id": h._next_id, "ok": None})
            host.d.wait_event(lambda e: "".join(
                p["data"] for k, p in host.events_of(stream_id) if k == "chunk") == "ping\n")
            self.assertIn("ok", host.d.call("ssh_exec_stream_kill", {"streamId": stream_id}))
            self.assertEqual(host.wait_exit(stream_id), {"code": None, "error": "killed"})
            late = host.d.call("ssh_exec_stream_write", {"streamId": stream_id, "data": "x"})
            self.assertEqual(late["error"], {"code": "error.fallback",
                                             "detail": "ssh exec stream not found: " + stream_id})
            self.assertEqual(host.d.call("ssh_exec_stream_kill", {"streamId": stream_id}),
                             {"id": h._next_id, "ok": None})
            host.settle()
            self.assertEqual([k for k, _ in host.events_of(stream_id)].count("exit"), 1)
            # Unknown ids: a write names it, a kill answers null.
            self.assertEqual(host.d.call("ssh_exec_stream_write",
                                         {"streamId": "exec-none", "data": "x"})["error"]["detail"],
                             "ssh exec stream not found: exec-none")
            self.assertIn("ok", host.d.call("ssh_exec_stream_kill", {"streamId": "exec-none"}))
            # The killed stream's channel and permit came back: the session still runs commands.
            self.assertEqual(host.d.call("ssh_exec", {"sessionId": host.session,
                                                      "command": "echo on"})["ok"]["stdout"], "on\n")

    def test_input_the_command_never_reads_times_out_without_stopping_output_or_kill(self):
        with Headless() as h:
            host = Host(h, self.peer)
            stream_id = host.stream("sleep 1; echo late; sleep 100")
            began = time.monotonic()
            write = host.d.send("ssh_exec_stream_write",
                                {"streamId": stream_id, "data": "x" * (10 << 20)})
            answer = host.d.reply(write, timeout=20)
            waited = time.monotonic() - began
            self.assertEqual(answer["error"], {"code": "error.fallback",
                                               "detail": "ssh exec stream write timed out"})
            self.assertGreaterEqual(waited, 4.5)
            # Output went on while the write waited for the window.
            chunk_times = [e["_t"] for e in host.d.events
                           if e["event"] == "sshch://%s/chunk" % stream_id]
            self.assertEqual(len(chunk_times), 1)
            self.assertLess(chunk_times[0], began + 4)
            self.assertIn("ok", host.d.call("ssh_exec_stream_kill", {"streamId": stream_id}))
            self.assertEqual(host.wait_exit(stream_id, timeout=5),
                             {"code": None, "error": "killed"})

    def test_a_shell_killed_by_a_signal_ends_the_stream_and_closes_its_session(self):
        with Headless() as h:
            host = Host(h, self.peer)
            stream_id = host.stream("printf before; kill -KILL $$")
            chunks, exit_payload = host.chunks_and_exit(stream_id)
            self.assertEqual([c["data"] for c in chunks], ["before"])
            self.assertEqual(exit_payload, {"code": None, "error": NO_EXIT_STATUS})
            host.d.wait_event(lambda e: e["event"] == "ssh://%s/status" % host.session
                              and e["payload"] == "offline", timeout=5)
            refused = host.d.call("ssh_exec_stream", {"sessionId": host.session, "command": "true"})
            self.assertEqual(refused["error"]["detail"], "ssh session not found: " + host.session)


if __name__ == "__main__":
    unittest.main()
