#!/usr/bin/env python3
"""OpenSSH's own client beside 200 idle channels: the same measure as bench_ssh_idle_channels,
with `ssh` in place of our core, against the same kind of private sshd on 127.0.0.1 (one
cipher). Tells the server's share of the loss from the client's: a busy channel's MiB/s on a
connection of its own (`alone`) and on a ControlMaster connection that also carries 200 idle
channels (`loaded`), either sleeping execs or forwarded connections to a listener that never
reads.

    OMBREL_BENCH_IDLE_MIB=200 python3 bench/openssh_idle_channels.py   # default 20 MiB, 3 rounds
"""

import os
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "integration"))
from sshd_peer import SshdPeer, free_port  # noqa: E402

CIPHER = "chacha20-poly1305@openssh.com"
MIB = int(os.environ.get("OMBREL_BENCH_IDLE_MIB", "20"))
IDLE = 200
ROUNDS = 3


class Client:
    def __init__(self, peer):
        self.peer = peer
        self.children = []

    def argv(self, control_path):
        p = self.peer
        return ["ssh", "-q", "-F", "/dev/null", "-i", p.user_key, "-p", str(p.port), "-c", CIPHER,
                "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=no",
                "-o", "UserKnownHostsFile=/dev/null", "-o", "ControlPath=" + control_path]

    def master(self, name, extra=()):
        control_path = os.path.join(self.peer.dir, name)
        self.children.append(subprocess.Popen(
            self.argv(control_path) + ["-o", "ControlMaster=yes", "-N", *extra,
                                       self.peer.user + "@127.0.0.1"]))
        deadline = time.monotonic() + 20
        while not os.path.exists(control_path):
            if time.monotonic() > deadline:
                raise RuntimeError("ssh master did not start")
            time.sleep(0.05)
        return control_path

    def idle_exec(self, control_path):
        self.children.append(subprocess.Popen(
            self.argv(control_path) + [self.peer.user + "@127.0.0.1", "sleep 600"],
            stdin=subprocess.DEVNULL))

    def mib_per_s(self, control_path):
        started = time.monotonic()
        subprocess.run(self.argv(control_path) + [self.peer.user + "@127.0.0.1",
                                                  "head -c %dM /dev/zero" % MIB],
                       stdout=subprocess.DEVNULL, check=True, timeout=600)
        return MIB / (time.monotonic() - started)

    def close(self):
        for child in self.children:
            child.kill()
            child.wait()


def loaded_master(client, kind, held):
    if kind == "sleeping execs":
        control_path = client.master("loaded")
        for _ in range(IDLE):
            client.idle_exec(control_path)
        return control_path
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(IDLE + 16)
    held.append(listener)
    threading.Thread(target=lambda: [held.append(listener.accept()[0]) for _ in range(IDLE)],
                     daemon=True).start()
    port = free_port()
    control_path = client.master("loaded", ["-L", "127.0.0.1:%d:127.0.0.1:%d"
                                            % (port, listener.getsockname()[1])])
    for _ in range(IDLE):
        held.append(socket.create_connection(("127.0.0.1", port), timeout=20))
    return control_path


def main():
    for kind in ("forwards", "sleeping execs"):
        held = []
        with SshdPeer(max_sessions=IDLE + 16, extra_config="Ciphers " + CIPHER) as peer:
            client = Client(peer)
            try:
                alone = client.master("alone")
                loaded = loaded_master(client, kind, held)
                time.sleep(2)  # the idle channels open before the first round
                for round_number in range(1, ROUNDS + 1):
                    a = client.mib_per_s(alone)
                    b = client.mib_per_s(loaded)
                    print("OpenSSH, %s, round %d: alone %.1f MiB/s, loaded %.1f MiB/s, "
                          "loaded / alone %.2f" % (kind, round_number, a, b, b / a), flush=True)
            finally:
                client.close()
                for each in held:
                    each.close()


if __name__ == "__main__":
    main()
