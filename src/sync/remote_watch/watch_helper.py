# The remote watcher: run on the host as `python3 -I -B -u -c "<this text>"` over an exec
# channel, so nothing is installed there. It reads one JSON request line {"root": path},
# watches the tree under the root with inotify, and answers each "poll" line with one JSON
# line. The build embeds this text in a single-quoted shell word: it must never contain a
# single quote character.

import ctypes
import errno
import json
import os
import select
import struct
import sys
import time

IDLE_TIMEOUT = 7200.0
REQUEST_LIMIT = 65536
POLL_LIMIT = 16
DRAIN_READS = 64
READ_SIZE = 65536
MAX_WATCHES = 32768
MAX_DIRTY = 4096
MAX_TOPOLOGY = 4096
MAX_PATH_BYTES = 131072
PART_SUFFIX = ".ombrel-part"

MODIFY = 0x2
ATTRIB = 0x4
CLOSE_WRITE = 0x8
MOVED_FROM = 0x40
MOVED_TO = 0x80
CREATE = 0x100
DELETE = 0x200
DELETE_SELF = 0x400
MOVE_SELF = 0x800
UNMOUNT = 0x2000
OVERFLOW = 0x4000
IGNORED = 0x8000
ONLYDIR = 0x1000000
ISDIR = 0x40000000
TOPOLOGY = MOVED_FROM | MOVED_TO | CREATE | DELETE
INVALIDATED = DELETE_SELF | MOVE_SELF | IGNORED
MASK = MODIFY | ATTRIB | CLOSE_WRITE | TOPOLOGY | DELETE_SELF | MOVE_SELF | ONLYDIR

DIR_FLAGS = os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC
GONE_ERRORS = (errno.ENOENT, errno.ENOTDIR, errno.ELOOP)
EVENT_HEADER = struct.Struct("iIII")
STDIN = 0


class WatchUnavailable(Exception):
    def __init__(self, reason):
        Exception.__init__(self, reason)
        self.reason = reason


def send(state, key=None, value=None):
    message = {"state": state}
    if key is not None:
        message[key] = value
    line = json.dumps(message, separators=(",", ":"), ensure_ascii=True) + "\n"
    sys.stdout.buffer.write(line.encode("ascii"))
    sys.stdout.buffer.flush()


class LineReader:
    """Lines from standard input without read-ahead hiding input from select."""

    def __init__(self):
        self.pending = b""
        self.ended = False

    def has_line(self):
        return b"\n" in self.pending

    def read_line(self, limit):
        while b"\n" not in self.pending and len(self.pending) < limit and not self.ended:
            chunk = os.read(STDIN, 4096)
            if not chunk:
                self.ended = True
            self.pending += chunk
        cut = self.pending.find(b"\n")
        end = limit if cut < 0 or cut >= limit else cut + 1
        line, self.pending = self.pending[:end], self.pending[end:]
        return line


class Inotify:
    def __init__(self):
        libc = ctypes.CDLL(None, use_errno=True)
        self.init1 = libc.inotify_init1
        self.init1.argtypes = [ctypes.c_int]
        self.init1.restype = ctypes.c_int
        self.add = libc.inotify_add_watch
        self.add.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_uint32]
        self.add.restype = ctypes.c_int
        self.rm = libc.inotify_rm_watch
        self.rm.argtypes = [ctypes.c_int, ctypes.c_int]
        self.rm.restype = ctypes.c_int


class Watcher:
    def __init__(self, calls, inotify_fd, root_fd, root):
        self.calls = calls
        self.fd = inotify_fd
        self.root_fd = root_fd
        self.root = root
        st = os.fstat(root_fd)
        self.identity = (st.st_dev, st.st_ino)
        self.watches = {}
        self.dirty = set()
        self.topology = set()
        self.byte_count = 0
        self.pending_reset = None

    def arm(self, folder, relative):
        if len(self.watches) >= MAX_WATCHES:
            raise WatchUnavailable("directory_budget")
        wd = self.calls.add(self.fd, b"/proc/self/fd/%d" % folder, MASK)
        if wd < 0 or wd in self.watches:
            raise WatchUnavailable("inotify_unavailable")
        # Watched before listed: an entry made during the listing is listed or reported.
        self.watches[wd] = relative
        with os.scandir(folder) as entries:
            names = [e.name for e in entries if e.is_dir(follow_symlinks=False)]
        for name in names:
            try:
                child = os.open(name, DIR_FLAGS, dir_fd=folder)
            except OSError as error:
                if error.errno in GONE_ERRORS:
                    continue
                raise
            try:
                self.arm(child, relative + "/" + name if relative else name)
            finally:
                os.close(child)

    def rearm(self):
        scopes = set()
        for path in self.topology:
            parts = path.split("/")
            if not any("/".join(parts[:n]) in self.topology for n in range(1, len(parts))):
                scopes.add(path)
        for wd, relative in list(self.watches.items()):
            if relative == "":
                continue
            parts = relative.split("/")
            if any("/".join(parts[:n]) in scopes for n in range(1, len(parts) + 1)):
                # The kernel may have dropped the watch already (EINVAL).
                if self.calls.rm(self.fd, wd) < 0 and ctypes.get_errno() != errno.EINVAL:
                    raise WatchUnavailable("inotify_unavailable")
                del self.watches[wd]
        for scope in sorted(scopes):
            folder = os.dup(self.root_fd)
            try:
                for component in scope.split("/"):
                    try:
                        inner = os.open(component, DIR_FLAGS, dir_fd=folder)
                    except OSError as error:
                        if error.errno not in GONE_ERRORS:
                            raise
                        inner = None
                    os.close(folder)
                    folder = inner
                    if folder is None:
                        break
                if folder is not None:
                    self.arm(folder, scope)
            finally:
                if folder is not None:
                    os.close(folder)

    def decode(self, data):
        """False when decoding (and the drain) must stop."""
        offset = 0
        while offset + EVENT_HEADER.size <= len(data):
            wd, mask, _cookie, length = EVENT_HEADER.unpack_from(data, offset)
            start = offset + EVENT_HEADER.size
            raw_name = data[start:start + length].split(b"\0", 1)[0]
            offset = start + length
            if mask & OVERFLOW:
                self.pending_reset = "kernel_overflow"
                return False
            if mask & UNMOUNT:
                self.pending_reset = "invalidated_watch"
                return False
            parent = self.watches.get(wd)
            if parent is None:
                continue
            name = os.fsdecode(raw_name)
            path = parent + "/" + name if parent and name else parent + name
            if mask & INVALIDATED:
                if parent == "":
                    self.pending_reset = "root_changed"
                    return False
                self.topology.add(parent)
            elif mask & ISDIR and mask & TOPOLOGY:
                self.topology.add(path)
            if path == "" or path.endswith(PART_SUFFIX):
                continue
            if path not in self.dirty:
                self.dirty.add(path)
                self.byte_count += len(os.fsencode(path))
            if (len(self.dirty) > MAX_DIRTY or len(self.topology) > MAX_TOPOLOGY
                    or self.byte_count > MAX_PATH_BYTES):
                self.pending_reset = "event_budget"
                return False
        return True

    def drain(self):
        for _ in range(DRAIN_READS):
            try:
                data = os.read(self.fd, READ_SIZE)
            except BlockingIOError:
                return
            if not self.decode(data):
                return
        self.pending_reset = "event_budget"

    def check_root(self):
        try:
            st = os.lstat(self.root)
        except OSError as error:
            if error.errno not in (errno.ENOENT, errno.ENOTDIR):
                raise
            self.pending_reset = "root_changed"
            return
        if not (st.st_mode & 0o170000 == 0o040000) or (st.st_dev, st.st_ino) != self.identity:
            self.pending_reset = "root_changed"

    def serve(self, reader):
        deadline = time.monotonic() + IDLE_TIMEOUT
        while True:
            now = time.monotonic()
            if now >= deadline:
                return
            if reader.has_line() or reader.ended:
                readable = [STDIN]
            else:
                waited = [STDIN] if self.pending_reset else [STDIN, self.fd]
                readable = select.select(waited, [], [], deadline - now)[0]
            if self.pending_reset is None:
                self.drain()
            if STDIN not in readable:
                continue
            if reader.read_line(POLL_LIMIT) != b"poll\n":
                return
            if self.pending_reset is None:
                self.check_root()
            if self.pending_reset is not None:
                send("reset", "reason", self.pending_reset)
                return
            if self.topology:
                self.rearm()
            send("changes", "paths", sorted(self.dirty))
            self.dirty.clear()
            self.topology.clear()
            self.byte_count = 0
            deadline = time.monotonic() + IDLE_TIMEOUT


def read_root(reader):
    try:
        request = json.loads(reader.read_line(REQUEST_LIMIT).decode("utf-8"))
        root = request["root"]
    except (ValueError, KeyError, TypeError):
        raise WatchUnavailable("invalid_input")
    if not isinstance(root, str):
        raise WatchUnavailable("invalid_input")
    return root


def watch(reader, root):
    if not sys.platform.startswith("linux") or os.path.realpath(root) != root:
        raise WatchUnavailable("unsupported_root")
    calls = Inotify()
    inotify_fd = calls.init1(os.O_NONBLOCK | os.O_CLOEXEC)
    if inotify_fd < 0:
        raise WatchUnavailable("inotify_unavailable")
    try:
        root_fd = os.open(root, DIR_FLAGS)
        try:
            watcher = Watcher(calls, inotify_fd, root_fd, root)
            watcher.arm(root_fd, "")
            send("ready")
            watcher.serve(reader)
        finally:
            os.close(root_fd)
    finally:
        os.close(inotify_fd)


def main():
    reader = LineReader()
    try:
        watch(reader, read_root(reader))
    except WatchUnavailable as failure:
        send("unavailable", "reason", failure.reason)
    except RecursionError:
        send("unavailable", "reason", "directory_budget")
    except (OSError, ValueError):
        send("unavailable", "reason", "filesystem_error")


main()
