"""A serial line for tests: socat joins two pseudo-terminals, whose links are the line's two
ends. Started on its own and stopped by its pid."""

import os
import signal
import subprocess
import tempfile
import time
import tty


class SerialLine:
    def __init__(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="ombrel-serial-")
        self.port = os.path.join(self._tmp.name, "ttyA")
        self.peer_path = os.path.join(self._tmp.name, "ttyB")
        self.proc = subprocess.Popen(
            ["socat", "pty,raw,echo=0,link=" + self.port, "pty,raw,echo=0,link=" + self.peer_path],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while not (os.path.exists(self.port) and os.path.exists(self.peer_path)):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("socat did not make its pty pair")
            time.sleep(0.05)
        self.peer = os.open(self.peer_path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.peer)

    def peer_write(self, data):
        os.write(self.peer, data)

    def peer_read(self, wanted, timeout=10):
        """Reads from the far end until `wanted` has arrived."""
        import select
        got = b""
        deadline = time.monotonic() + timeout
        while wanted not in got:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("%r did not arrive; got %r" % (wanted, got))
            ready, _, _ = select.select([self.peer], [], [], left)
            if ready:
                got += os.read(self.peer, 4096)
        return got

    def stop(self):
        if self.proc.poll() is None:
            os.kill(self.proc.pid, signal.SIGTERM)
            self.proc.wait(timeout=10)

    def close(self):
        self.stop()
        if self.peer is not None:
            os.close(self.peer)
            self.peer = None
        self._tmp.cleanup()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
