"""Helpers for driving terminals through ombrel-headless: keeps every event line while
waiting for replies, and gives each terminal's chunks, output and exit events; and which
processes show a text in their command lines."""

import os
import queue
import time


def command_lines_holding(text):
    """The pids whose command line (readable by every user) contains `text`."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % name, "rb") as f:
                if text.encode() in f.read():
                    found.append(int(name))
        except OSError:
            pass  # gone meanwhile
    return found


class TerminalClient:
    def __init__(self, headless):
        self.h = headless
        self.events = []
        self.replies = {}

    def _take(self, timeout):
        line = self.h.next_line(timeout)
        if "event" in line:
            self.events.append(line)
        else:
            self.replies[line["id"]] = line

    def call(self, cmd, args=None, timeout=20):
        request = self.h.send(cmd, args)
        deadline = time.monotonic() + timeout
        while request not in self.replies:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("no reply to %s within %ss" % (cmd, timeout))
            self._take(left)
        return self.replies.pop(request)

    def ok(self, cmd, args=None, timeout=20):
        reply = self.call(cmd, args, timeout)
        if "ok" not in reply:
            raise AssertionError("%s failed: %r" % (cmd, reply))
        return reply["ok"]

    def wait_for(self, predicate, timeout=20, what="condition"):
        deadline = time.monotonic() + timeout
        while not predicate():
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("timed out waiting for " + what)
            try:
                self._take(min(left, 0.5))
            except queue.Empty:
                pass

    def settle(self, measure, quiet=1.0, limit=30):
        """Reads events until `measure()` has not changed for `quiet` seconds."""
        deadline = time.monotonic() + limit
        last, since = measure(), time.monotonic()
        while time.monotonic() < deadline:
            try:
                self._take(0.1)
            except queue.Empty:
                pass
            now = measure()
            if now != last:
                last, since = now, time.monotonic()
            elif time.monotonic() - since >= quiet:
                return now
        raise AssertionError("output did not settle")

    def chunk_events(self, pty_id):
        return [e for e in self.events if e["event"] == "pty://%s/chunk" % pty_id]

    def chunks(self, pty_id):
        return [c for e in self.chunk_events(pty_id) for c in e["payload"]]

    def output(self, pty_id):
        return "".join(c["data"] for c in self.chunks(pty_id))

    def emitted_bytes(self, pty_id):
        return sum(len(c["data"].encode("utf-8")) for c in self.chunks(pty_id))

    def exits(self, pty_id):
        return [e for e in self.events if e["event"] == "pty://%s/exit" % pty_id]

    def wait_output(self, pty_id, text, timeout=20):
        self.wait_for(lambda: text in self.output(pty_id), timeout, repr(text))

    def create(self, shell, **extra):
        args = {"shell": shell, "cols": 80, "rows": 24, "env": []}
        args.update(extra)
        return self.ok("pty_create", args)

    def write(self, pty_id, data):
        return self.ok("pty_write", {"ptyId": pty_id, "data": data})
