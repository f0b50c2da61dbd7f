"""What the programs the core starts inherit: with port forwards listening and carrying
connections the core accepted and made, the external editor, an archiver and the
default-application opener get their three standard streams and nothing else, and every
socket the core holds is close-on-exec."""

import json
import os
import socket
import stat
import tempfile
import time
import unittest

from connection_driver import Driver, settings_document
from headless import Headless
from sshd_peer import SharedSshdTest, free_port

# Records the descriptors it was started with into <folder>/<its own name>.json.
RECORDER = """#!/usr/bin/python3
import json, os, sys
fds = {}
for fd in os.listdir("/proc/self/fd"):
    try:
        fds[fd] = os.readlink("/proc/self/fd/" + fd)
    except OSError:
        pass  # the descriptor that listed the folder, closed by now
name = os.path.basename(sys.argv[0])
with open(os.path.join(%r, name + ".part"), "w") as out:
    json.dump(fds, out)
os.rename(os.path.join(%r, name + ".part"), os.path.join(%r, name + ".json"))
"""

O_CLOEXEC = 0o2000000


def sockets_without_close_on_exec(pid):
    """(fd, target) of every socket of `pid` whose descriptor lacks close-on-exec."""
    open_ones = []
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
            with open("/proc/%d/fdinfo/%s" % (pid, fd)) as info:
                fields = dict(line.split(":", 1) for line in info if ":" in line)
        except OSError:
            continue  # closed meanwhile
        if target.startswith("socket:") and not int(fields["flags"].strip(), 8) & O_CLOEXEC:
            open_ones.append((fd, target))
    return open_ones


def socket_count(pid):
    count = 0
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            count += os.readlink("/proc/%d/fd/%s" % (pid, fd)).startswith("socket:")
        except OSError:
            pass
    return count


class ChildDescriptorsTest(SharedSshdTest):
    def setUp(self):
        tmp = tempfile.TemporaryDirectory(prefix="ombrel-fds-")
        self.addCleanup(tmp.cleanup)
        self.root = tmp.name
        self.bin = os.path.join(self.root, "bin")
        self.records = os.path.join(self.root, "records")
        os.mkdir(self.bin)
        os.mkdir(self.records)
        for name in ("editor", "tar", "xdg-open"):
            path = os.path.join(self.bin, name)
            with open(path, "w") as f:
                f.write(RECORDER % (self.records, self.records, self.records))
            os.chmod(path, stat.S_IRWXU)

    def record_of(self, name, timeout=20):
        path = os.path.join(self.records, name + ".json")
        deadline = time.monotonic() + timeout
        while not os.path.exists(path):
            if time.monotonic() > deadline:
                self.fail("%s was not started" % name)
            time.sleep(0.05)
        with open(path) as f:
            return json.load(f)

    def start_forward(self, d, host_id, kind, bind_port, target_port):
        spec = {"kind": kind, "bindHost": "127.0.0.1", "bindPort": bind_port,
                "targetHost": "127.0.0.1", "targetPort": target_port}
        reply = d.call("connection_forward_start", {"hostId": host_id, "spec": spec},
                       on_event=d.accept_host_keys)
        self.assertIn("ok", reply, reply)
        return reply["ok"]

    def test_children_get_only_their_streams_while_forwards_carry_connections(self):
        env = {"PATH": self.bin + ":" + os.environ.get("PATH", "/usr/bin:/bin")}
        with Headless(env=env) as h:
            d = Driver(h)
            profile = self.peer.host_profile("fds")
            d.call("connections_initialize", {"config": settings_document([profile])})
            before = socket_count(h.proc.pid)

            # A local forward to the sshd itself: its greeting through the tunnel shows the
            # connection was accepted and carried.
            local = self.start_forward(d, profile["id"], "local", 0, self.peer.port)
            client = socket.create_connection(("127.0.0.1", local["actualPort"]), timeout=10)
            self.addCleanup(client.close)
            self.assertTrue(client.recv(64).startswith(b"SSH-2.0-"))

            # A remote forward whose connection the core makes to a target here, held open
            # by a program on the server until the target closes it.
            target = socket.create_server(("127.0.0.1", 0))
            self.addCleanup(target.close)
            target.settimeout(20)
            remote = self.start_forward(d, profile["id"], "remote", free_port(),
                                        target.getsockname()[1])
            holder = ("python3 -c \"import socket; socket.create_connection(('127.0.0.1', %d))"
                      ".recv(1)\"" % remote["actualPort"])
            held = d.send("ssh_exec", {"sessionId": remote["sessionId"], "command": holder})
            carried, _ = target.accept()

            self.assertGreaterEqual(socket_count(h.proc.pid), before + 3)
            self.assertEqual(sockets_without_close_on_exec(h.proc.pid), [])

            sample = os.path.join(self.root, "sample.tar")
            open(sample, "w").close()
            self.assertIn("ok", d.call("editor_open_with", {"command": os.path.join(self.bin, "editor"),
                                                            "path": sample}))
            self.assertIn("ok", d.call("local_extract", {"archivePath": sample,
                                                         "destDir": os.path.join(self.root, "out")}))
            self.assertIn("ok", d.call("editor_open_external", {"path": sample}))
            for name in ("editor", "tar", "xdg-open"):
                with self.subTest(child=name):
                    record = self.record_of(name)
                    self.assertEqual(sorted(record), ["0", "1", "2"], record)

            carried.close()
            self.assertEqual(d.reply(held, timeout=30)["ok"]["exitCode"], 0)

if __name__ == "__main__":
    unittest.main()
