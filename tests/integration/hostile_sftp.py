#!/usr/bin/env python3
"""An SFTP server that lies: OpenSSH's sftp-server behind a relay that rewrites some replies.

sshd runs it as the sftp subsystem (`SshdPeer(sftp_subsystem=...)`); argv[1] names a JSON file
of quirks, read when a session starts, so a test changes them between connections:

  "inject":   {"/abs/dir": [{"name_hex": "2e2e00", "type": "dir", "size": 0, "mode": 493}]}
              entries added to the first READDIR reply of that folder (raw bytes, any name)
  "endless":  ["/abs/dir"]   every READDIR reply of that folder is 100 fresh long names
  "overlong": {"/abs/file": 314572800}   READs return zero bytes past the real end of file
              until that many bytes were served (STAT still tells the real size)
  "drip":     {"request": "opendir", "delay": 0.5}   replies to that request type leave
              one byte at a time, `delay` seconds apart
  "types":    {"/abs/path": "socket"}   STAT/LSTAT replies and listing entries of that path
              carry this file type instead of the real one (socket, fifo, char, block)
  "cstrings": true   request paths are cut at their first NUL byte before the server sees
              them, as by a server that reads C strings (OpenSSH's exits on such a path);
              the other quirks still match the path as the client sent it
  "trace":    "/abs/file"   one line appended per request passed on: its type and the path it
              names, a handle's path for requests on a handle ("readdir /abs/dir"), so that a
              test sees how far a client got and when it stopped asking

Every reply answers exactly one request, as the real server's did; only its body changes."""

import json
import os
import struct
import subprocess
import sys
import threading
import time

SSH_FXP_OPEN, SSH_FXP_CLOSE, SSH_FXP_READ = 3, 4, 5
SSH_FXP_LSTAT, SSH_FXP_FSTAT, SSH_FXP_OPENDIR, SSH_FXP_READDIR, SSH_FXP_STAT = 7, 8, 11, 12, 17
SSH_FXP_SETSTAT, SSH_FXP_REMOVE, SSH_FXP_MKDIR, SSH_FXP_RMDIR, SSH_FXP_REALPATH = 9, 13, 14, 15, 16
SSH_FXP_RENAME = 18
PATH_REQUESTS = (SSH_FXP_OPEN, SSH_FXP_LSTAT, SSH_FXP_SETSTAT, SSH_FXP_OPENDIR, SSH_FXP_REMOVE,
                 SSH_FXP_MKDIR, SSH_FXP_RMDIR, SSH_FXP_REALPATH, SSH_FXP_STAT, SSH_FXP_RENAME)
SSH_FXP_STATUS, SSH_FXP_HANDLE, SSH_FXP_DATA, SSH_FXP_NAME, SSH_FXP_ATTRS = 101, 102, 103, 104, 105
SSH_FX_EOF = 1

ATTR_SIZE, ATTR_UIDGID, ATTR_PERMISSIONS, ATTR_ACMODTIME = 0x1, 0x2, 0x4, 0x8
TYPE_BITS = {"file": 0o100000, "dir": 0o040000, "link": 0o120000, "socket": 0o140000,
             "fifo": 0o010000, "char": 0o020000, "block": 0o060000}
REQUEST_NAMES = {"open": SSH_FXP_OPEN, "read": SSH_FXP_READ, "lstat": SSH_FXP_LSTAT,
                 "fstat": SSH_FXP_FSTAT, "opendir": SSH_FXP_OPENDIR,
                 "readdir": SSH_FXP_READDIR, "stat": SSH_FXP_STAT}
TRACE_NAMES = {3: "open", 4: "close", 5: "read", 6: "write", 7: "lstat", 8: "fstat",
               9: "setstat", 10: "fsetstat", 11: "opendir", 12: "readdir", 13: "remove",
               14: "mkdir", 15: "rmdir", 16: "realpath", 17: "stat", 18: "rename",
               200: "extended"}


def u32(value):
    return struct.pack(">I", value)


def sftp_string(raw):
    return u32(len(raw)) + raw


def read_exactly(stream, count):
    data = b""
    while len(data) < count:
        chunk = stream.read(count - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def read_packet(stream):
    header = read_exactly(stream, 4)
    if header is None:
        return None
    return read_exactly(stream, struct.unpack(">I", header)[0])


class Reader:
    def __init__(self, body, at=0):
        self.body, self.at = body, at

    def u32(self):
        value = struct.unpack_from(">I", self.body, self.at)[0]
        self.at += 4
        return value

    def u64(self):
        value = struct.unpack_from(">Q", self.body, self.at)[0]
        self.at += 8
        return value

    def string(self):
        size = self.u32()
        value = self.body[self.at:self.at + size]
        self.at += size
        return value

    def attrs_span(self):
        """Skips one ATTRS; returns (start, flags)."""
        start = self.at
        flags = self.u32()
        if flags & ATTR_SIZE:
            self.at += 8
        if flags & ATTR_UIDGID:
            self.at += 8
        if flags & ATTR_PERMISSIONS:
            self.at += 4
        if flags & ATTR_ACMODTIME:
            self.at += 8
        return start, flags


def with_type(attrs, type_name):
    """`attrs` (ATTRS bytes) with its permissions' file type replaced."""
    reader = Reader(attrs)
    flags = reader.u32()
    if not flags & ATTR_PERMISSIONS:
        return attrs
    at = 4 + (8 if flags & ATTR_SIZE else 0) + (8 if flags & ATTR_UIDGID else 0)
    mode = struct.unpack_from(">I", attrs, at)[0]
    mode = (mode & 0o7777) | TYPE_BITS[type_name]
    return attrs[:at] + u32(mode) + attrs[at + 4:]


def entry_attrs(entry):
    mode = TYPE_BITS[entry.get("type", "file")] | entry.get("mode", 0o644)
    now = int(time.time())
    return (u32(ATTR_SIZE | ATTR_PERMISSIONS | ATTR_ACMODTIME)
            + struct.pack(">Q", entry.get("size", 0)) + u32(mode) + u32(now) + u32(now))


def paths_cut_at_nul(packet):
    """A request as a server that reads its paths as C strings understands it."""
    if packet[0] not in PATH_REQUESTS:
        return packet
    reader = Reader(packet, 5)
    cut = packet[:5]
    for _ in range(2 if packet[0] == SSH_FXP_RENAME else 1):
        cut += sftp_string(reader.string().split(b"\0", 1)[0])
    return cut + packet[reader.at:]


def name_entry(raw_name, attrs):
    return sftp_string(raw_name) + sftp_string(raw_name) + attrs


class Relay:
    def __init__(self, quirks):
        self.quirks = quirks
        self.requests = {}       # request id -> (type, path or handle)
        self.handle_paths = {}   # handle -> path
        self.injected = set()    # handles whose listing got its extra entries
        self.endless_counts = {}
        self.served = {}         # overlong handle -> bytes served
        self.lock = threading.Lock()
        self.server = subprocess.Popen(["/usr/lib/openssh/sftp-server"],
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.out = sys.stdout.buffer
        self.trace = open(quirks["trace"], "a") if quirks.get("trace") else None

    def note_request(self, packet):
        kind = packet[0]
        if kind in (1,):  # INIT carries no id
            return
        reader = Reader(packet, 1)
        request_id = reader.u32()
        subject = None
        if kind in PATH_REQUESTS:
            subject = os.path.normpath(os.fsdecode(reader.string()))
        elif kind in (SSH_FXP_READDIR, SSH_FXP_READ, SSH_FXP_FSTAT, SSH_FXP_CLOSE):
            handle = reader.string()
            subject = (handle, reader.u64(), reader.u32()) if kind == SSH_FXP_READ else handle
        with self.lock:
            self.requests[request_id] = (kind, subject)
        if self.trace:
            handle = subject[0] if kind == SSH_FXP_READ else subject
            named = self.handle_paths.get(handle, subject) if isinstance(handle, bytes) else subject
            self.trace.write("%s %s\n" % (TRACE_NAMES.get(kind, str(kind)), named or ""))
            self.trace.flush()

    def client_to_server(self):
        stdin = sys.stdin.buffer
        while True:
            packet = read_packet(stdin)
            if packet is None:
                break
            self.note_request(packet)
            if self.quirks.get("cstrings"):
                packet = paths_cut_at_nul(packet)
            self.server.stdin.write(u32(len(packet)) + packet)
            self.server.stdin.flush()
        self.server.stdin.close()

    def rewrite(self, packet):
        kind = packet[0]
        if kind == 2:  # VERSION
            return packet
        request_id = struct.unpack_from(">I", packet, 1)[0]
        with self.lock:
            request_kind, subject = self.requests.pop(request_id, (None, None))
        if kind == SSH_FXP_HANDLE and request_kind in (SSH_FXP_OPEN, SSH_FXP_OPENDIR):
            self.handle_paths[Reader(packet, 5).string()] = subject
            return packet
        if request_kind == SSH_FXP_READDIR:
            return self.listing_reply(packet, request_id, subject)
        if request_kind == SSH_FXP_READ:
            return self.read_reply(packet, request_id, *subject)
        if kind == SSH_FXP_ATTRS and request_kind in (SSH_FXP_STAT, SSH_FXP_LSTAT):
            type_name = self.quirks.get("types", {}).get(subject)
            if type_name:
                return packet[:5] + with_type(packet[5:], type_name)
        return packet

    def listing_reply(self, packet, request_id, handle):
        folder = self.handle_paths.get(handle)
        if folder in self.quirks.get("endless", []):
            count = self.endless_counts.get(handle, 0)
            self.endless_counts[handle] = count + 100
            entries = b"".join(
                name_entry(b"endless-%09d-" % (count + i) + b"n" * 200,
                           entry_attrs({"size": 1}))
                for i in range(100))
            return bytes([SSH_FXP_NAME]) + u32(request_id) + u32(100) + entries
        entries, count = [], 0
        if packet[0] == SSH_FXP_NAME:
            reader = Reader(packet, 5)
            for _ in range(reader.u32()):
                raw_name = reader.string()
                reader.string()
                start, _flags = reader.attrs_span()
                attrs = packet[start:reader.at]
                type_name = self.quirks.get("types", {}).get(
                    os.path.join(folder or "", os.fsdecode(raw_name)))
                if type_name:
                    attrs = with_type(attrs, type_name)
                entries.append(name_entry(raw_name, attrs))
        extra = self.quirks.get("inject", {}).get(folder)
        if extra and handle not in self.injected:
            self.injected.add(handle)
            entries += [name_entry(bytes.fromhex(e["name_hex"]), entry_attrs(e)) for e in extra]
        if not entries:
            return packet
        return bytes([SSH_FXP_NAME]) + u32(request_id) + u32(len(entries)) + b"".join(entries)

    def read_reply(self, packet, request_id, handle, offset, length):
        limit = self.quirks.get("overlong", {}).get(self.handle_paths.get(handle))
        if limit is None:
            return packet
        if offset >= limit:
            return (bytes([SSH_FXP_STATUS]) + u32(request_id) + u32(SSH_FX_EOF)
                    + sftp_string(b"End of file") + sftp_string(b""))
        count = min(length, 32768, limit - offset)
        return bytes([SSH_FXP_DATA]) + u32(request_id) + sftp_string(bytes(count))

    def send(self, packet, request_kind):
        framed = u32(len(packet)) + packet
        drip = self.quirks.get("drip")
        if drip and REQUEST_NAMES.get(drip.get("request")) == request_kind:
            for byte in framed:
                self.out.write(bytes([byte]))
                self.out.flush()
                time.sleep(drip.get("delay", 0.5))
            return
        self.out.write(framed)
        self.out.flush()

    def server_to_client(self):
        while True:
            packet = read_packet(self.server.stdout)
            if packet is None:
                break
            request_kind = None
            if packet[0] != 2:
                with self.lock:
                    request_kind = self.requests.get(struct.unpack_from(">I", packet, 1)[0],
                                                     (None,))[0]
            try:
                self.send(self.rewrite(packet), request_kind)
            except BrokenPipeError:
                break

    def run(self):
        upstream = threading.Thread(target=self.client_to_server, daemon=True)
        upstream.start()
        self.server_to_client()
        self.server.kill()
        self.server.wait()


def normalised(quirks):
    """Paths as keys in one spelling, whatever form a client sends them in."""
    for key in ("inject", "overlong", "types"):
        if key in quirks:
            quirks[key] = {os.path.normpath(k): v for k, v in quirks[key].items()}
    if "endless" in quirks:
        quirks["endless"] = [os.path.normpath(p) for p in quirks["endless"]]
    return quirks


def main():
    try:
        with open(sys.argv[1]) as f:
            quirks = normalised(json.load(f))
    except (IndexError, OSError, ValueError):
        quirks = {}
    Relay(quirks).run()


if __name__ == "__main__":
    main()
