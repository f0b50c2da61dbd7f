"""Exec streams and exec with progress through ombrel-headless against a private OpenSSH
sshd, on sessions from connection_ensure: streamed output with its order and UTF-8 seams,
input, kill, a command that never reads its input, a command killed on the server beside
another channel, the progress events and cancel of ssh_exec_with_progress, and commands
that end on the server when their run is cancelled or their stream killed."""

import os
import queue
import signal
import time
import unittest

from connection_driver import Driver, settings_document
from headless import Headless
from sshd_peer import SharedSshdTest
from throwaway_user import ThrowawayUser
from waiting import wait_until


class Host:
    """One headless driver with a session on the shared sshd; `host` and `secret` (the
    password a quick host logs in with) for another login than the test's own."""

    def __init__(self, headless, peer, host=None, secret=None):
        self.d = Driver(headless)
        host = host or peer.host_profile("web1")
        self.d.call("connections_initialize", {"config": settings_document([host])})
        if secret is not None:
            self.d.call("connection_quick_secret", {"id": host["auth"]["passwordId"],
                                                    "secret": secret})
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
            self.assertLess(chunk_times[0], began + waited)
            self.assertIn("ok", host.d.call("ssh_exec_stream_kill", {"streamId": stream_id}))
            self.assertEqual(host.wait_exit(stream_id, timeout=30),
                             {"code": None, "error": "killed"})

    def test_a_command_killed_on_the_server_ends_its_stream_and_nothing_else(self):
        with Headless() as h:
            host = Host(h, self.peer)
            other = host.stream("cat")
            stream_id = host.stream("echo $$; exec sleep 1000")
            pid = int(host.d.wait_event(lambda e: e["event"] == "sshch://%s/chunk" % stream_id)
                      ["payload"]["data"])
            os.kill(pid, signal.SIGKILL)  # the sleep this test started
            chunks, exit_payload = host.chunks_and_exit(stream_id)
            self.assertEqual(exit_payload, {"code": None, "error": "terminated by signal KILL"})
            # The session and its other channel go on.
            self.assertIn("ok", host.d.call("ssh_exec_stream_write",
                                            {"streamId": other, "data": "still here\n"}))
            host.d.wait_event(lambda e: "".join(
                p["data"] for k, p in host.events_of(other) if k == "chunk") == "still here\n")
            self.assertEqual(host.d.call("ssh_exec", {"sessionId": host.session,
                                                      "command": "echo on"})["ok"]["stdout"], "on\n")
            self.assertFalse([e for e in host.d.events if e["payload"] == "offline"
                              and e["event"] == "ssh://%s/status" % host.session])


class ExecWithProgressTest(SharedSshdTest):
    def run_op(self, host, op_id, command, session=None, **extra):
        """The reply and the events of one run."""
        args = {"opId": op_id, "sessionId": session or host.session, "command": command}
        args.update(extra)
        before = len(host.d.events)
        reply = host.d.call("ssh_exec_with_progress", args)
        events = [e["payload"] for e in host.d.events[before:]
                  if e["event"] == "fs-progress://" + op_id]
        return reply, events

    def test_the_last_event_tells_how_the_run_ended_and_the_reply_is_always_null(self):
        def final(**extra):
            payload = {"completed": 0, "total": 0, "currentPath": None, "stage": "finalizing",
                       "done": True}
            payload.update(extra)
            return payload

        cases = [
            ("op-true", "true", {}),
            ("op-denied", "printf 'out\\n'; printf 'denied\\n' >&2; exit 1", {"error": "denied"}),
            ("op-stdout", "printf '  only out \\n'; exit 4", {"error": "only out"}),
            ("op-silent", "exit 2", {"error": "exit code 2"}),
            ("op-timeout", "sleep 3", {"error": "error.fallback: command timed out after 1s"}),
        ]
        with Headless() as h:
            host = Host(h, self.peer)
            for op_id, command, ending in cases:
                with self.subTest(command=command):
                    extra = {"timeoutSecs": 0} if op_id == "op-timeout" else {}
                    reply, events = self.run_op(host, op_id, command, **extra)
                    self.assertEqual(reply, {"id": h._next_id, "ok": None})
                    working = {"completed": 0, "total": 0, "currentPath": command,
                               "stage": "working"}
                    self.assertEqual(events, [working, dict(final(**ending), currentPath=command)])
                    self.assertEqual(list(events[1])[:4],
                                     ["completed", "total", "currentPath", "stage"])

            # An unknown session: one event naming it.
            reply, events = self.run_op(host, "op-lost", "true", session="no-such-session")
            self.assertIn("ok", reply)
            self.assertEqual(events, [dict(final(error="error.fallback: ssh session not found: "
                                                       "no-such-session"), currentPath="true")])

            # An id the event names refuse: no events, and the run still answers.
            reply, events = self.run_op(host, "op with blank", "true")
            self.assertEqual(reply, {"id": h._next_id, "ok": None})
            self.assertFalse([e for e in host.d.events if " " in e["event"]])

    def test_fsop_cancel_ends_a_running_command_at_once(self):
        with Headless() as h:
            host = Host(h, self.peer)
            # Nothing registered yet: a cancel answers null and does nothing.
            self.assertIn("ok", host.d.call("fsop_cancel", {"opId": "op-sleep"}))
            run = host.d.send("ssh_exec_with_progress", {
                "opId": "op-sleep", "sessionId": host.session, "command": "sleep 30"})
            host.d.wait_event(lambda e: e["event"] == "fs-progress://op-sleep")
            cancelled_at = time.monotonic()
            self.assertIn("ok", host.d.call("fsop_cancel", {"opId": "op-sleep"}))
            self.assertEqual(host.d.reply(run, timeout=30), {"id": run, "ok": None})
            last = [e for e in host.d.events if e["event"] == "fs-progress://op-sleep"][-1]
            # Far below the command's 30 s: the cancel ended it rather than its own end.
            self.assertLess(last["_t"] - cancelled_at, 10)
            self.assertEqual(last["payload"], {"completed": 0, "total": 0, "currentPath": "sleep 30",
                                               "stage": "finalizing", "done": True,
                                               "cancelled": True})
            # The id is gone once the run is over: a late cancel does nothing.
            self.assertIn("ok", host.d.call("fsop_cancel", {"opId": "op-sleep"}))


def sleeps_of(user, seconds):
    """The pids of `user`'s processes running `sleep <seconds>`."""
    argv = ("sleep\0%s\0" % seconds).encode()
    found = []
    for pid in user.processes():
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                if f.read() == argv:
                    found.append(pid)
        except OSError:
            pass
    return found


# OpenSSH's sshd signals a session's command only when it runs it under privilege separation,
# which it does not for root: the commands run as a user of their own.
@unittest.skipUnless(os.geteuid() == 0, "a throw-away user needs root")
class AbandonedCommandTest(SharedSshdTest):
    def test_a_cancelled_run_and_a_killed_stream_end_their_command_on_the_server(self):
        with ThrowawayUser() as user, Headless() as h:
            host = Host(h, self.peer, user.quick_host(self.peer, "quick-pw", "quick-pw:password"),
                        secret=user.password)

            run = host.d.send("ssh_exec_with_progress", {
                "opId": "op-sleep", "sessionId": host.session, "command": "sleep 1001"})
            self.assertTrue(wait_until(lambda: sleeps_of(user, 1001)))
            self.assertIn("ok", host.d.call("fsop_cancel", {"opId": "op-sleep"}))
            self.assertEqual(host.d.reply(run, timeout=30), {"id": run, "ok": None})
            self.assertTrue(wait_until(lambda: not sleeps_of(user, 1001)),
                            "the cancelled command still runs")

            stream_id = host.stream("sleep 1002")
            self.assertTrue(wait_until(lambda: sleeps_of(user, 1002)))
            self.assertIn("ok", host.d.call("ssh_exec_stream_kill", {"streamId": stream_id}))
            self.assertEqual(host.wait_exit(stream_id), {"code": None, "error": "killed"})
            self.assertTrue(wait_until(lambda: not sleeps_of(user, 1002)),
                            "the killed stream's command still runs")


if __name__ == "__main__":
    unittest.main()
