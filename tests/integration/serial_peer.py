"""A serial line for tests: socat joins two pseudo-terminals, whose links are the line's two
ends. Started on its own and stopped by its pid."""

import fcntl
import os
import signal
import struct
import subprocess
import tempfile
import termios
import time
import tty

# The kernel's struct termios2 (x86-64): four flags, the line discipline, 19 control
# characters, then input and output speed in bits per second.
_TERMIOS2 = "IIIIB19sII"
_TCGETS2 = 0x802C542A


def line_speed(path):
    """(input, output) speed of the tty at `path`, as the kernel holds them: any number, not
    only the B-constants that termios.tcgetattr knows."""
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        fields = struct.unpack(_TERMIOS2, fcntl.ioctl(fd, _TCGETS2, bytes(struct.calcsize(_TERMIOS2))))
    finally:
        os.close(fd)
    return fields[-2], fields[-1]


def set_line_speed(path, b_constant):
    """Sets a standard speed (termios.B9600 and the like) on the tty at `path`."""
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        attributes = termios.tcgetattr(fd)
        attributes[4] = attributes[5] = b_constant
        termios.tcsetattr(fd, termios.TCSANOW, attributes)
    finally:
        os.close(fd)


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
