"""A client for build/ombrel-headless: starts it with private data directories, sends
requests, and reads its reply and event lines with time limits."""

import json
import os
import queue
import subprocess
import tempfile
import threading

BUILD_DIR = os.environ.get("OMBREL_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
HEADLESS = os.path.join(BUILD_DIR, "ombrel-headless")


class Headless:
    def __init__(self, *options, home=None, env=None, stderr_path=None, executable=HEADLESS):
        """`stderr_path`: a file that collects the driver's standard error (else a
        temporary file; `stderr_text()` reads either). `executable`: a copy of the driver
        elsewhere (the updater's tests run one from an install folder)."""
        self._tmp = None
        if home is None:
            # A shell that is still writing its history as it dies must not fail the test's clean-up.
            self._tmp = tempfile.TemporaryDirectory(prefix="ombrel-it-", ignore_cleanup_errors=True)
            home = self._tmp.name
        self.home = home
        self.data_dir = os.path.join(home, "data", "cn.brightfen.ombrel")
        full_env = dict(os.environ)
        full_env.update({
            "HOME": home,
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_STATE_HOME": os.path.join(home, "state"),
        })
        full_env.update(env or {})
        # Standard error goes to a file either way: a pipe nobody reads would stall the
        # driver once full, and a driver that dies says why there.
        self._stderr_file = open(stderr_path, "w+b") if stderr_path else tempfile.TemporaryFile()
        self.proc = subprocess.Popen(
            [executable, *options], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=self._stderr_file, env=full_env)
        self._lines = queue.Queue()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self._next_id = 0

    def _read(self):
        for raw in self.proc.stdout:
            self._lines.put(raw.decode("utf-8"))
        self._lines.put(None)

    def stderr_text(self):
        """Everything the driver wrote to standard error so far, as bytes."""
        self._stderr_file.flush()
        with open(self._stderr_file.fileno(), "rb", closefd=False) as f:
            f.seek(0)
            return f.read()

    def stderr_tail(self, limit=4000):
        return self.stderr_text()[-limit:].decode("utf-8", "replace")

    def send_line(self, line):
        self.proc.stdin.write(line.encode("utf-8") + b"\n")
        self.proc.stdin.flush()

    def send(self, cmd, args=None):
        self._next_id += 1
        request = {"id": self._next_id, "cmd": cmd}
        if args is not None:
            request["args"] = args
        self.send_line(json.dumps(request))
        return self._next_id

    def next_line(self, timeout=30):
        line = self._lines.get(timeout=timeout)
        if line is None:
            raise EOFError("ombrel-headless closed its output (exit status %s); the end of its "
                           "standard error:\n%s" % (self.proc.poll(), self.stderr_tail()))
        return json.loads(line)

    def reply(self, request_id, timeout=30):
        """The reply to one request; events and other replies on the way are skipped."""
        while True:
            line = self.next_line(timeout)
            if line.get("id") == request_id and "event" not in line:
                return line

    def call(self, cmd, args=None, timeout=30):
        return self.reply(self.send(cmd, args), timeout)

    def close(self, timeout=20):
        """Ends input and returns (exit status, remaining output lines)."""
        self.proc.stdin.close()
        status = self.proc.wait(timeout=timeout)
        self._reader.join(timeout)
        rest = []
        while True:
            line = self._lines.get_nowait()
            if line is None:
                break
            rest.append(json.loads(line))
        return status, rest

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        # Ending input lets the driver exit on its own, so that the sanitizer build's leak
        # check runs; a driver that does not finish in time is killed.
        if self.proc.poll() is None and not self.proc.stdin.closed:
            try:
                self.proc.stdin.close()
                self.proc.wait(timeout=10)
            except (OSError, subprocess.TimeoutExpired):
                pass
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        # Closing the output while the reader is blocked in it waits for the reader, and a
        # process the driver left behind can hold the pipe open for ever: the reader ends
        # with the pipe, and a reader that does not is left to the interpreter's exit.
        self._reader.join(5)
        if self._reader.is_alive():
            self.proc.stdout = None
        for stream in (self.proc.stdout, self.proc.stderr, self._stderr_file):
            if stream:
                stream.close()
        if self.proc.stdin and not self.proc.stdin.closed:
            self.proc.stdin.close()
        if self._tmp:
            self._tmp.cleanup()
