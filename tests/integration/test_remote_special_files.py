"""Remote sockets and FIFOs met by downloads and compares, through ombrel-headless on a
private sshd that serves this machine's files: they are skipped with an outcome of their own,
never opened and never taken for folders, while the regular files around them arrive."""

import errno
import os
import shutil
import socket
import tempfile
import time

from connection_driver import Driver
from headless import Headless
from sshd_peer import SharedSshdTest


def fifo_has_reader(path):
    """Whether some process holds the FIFO open for reading (or waits in its open). Opening
    the writing end without blocking also releases such a reader."""
    try:
        fd = os.open(path, os.O_WRONLY | os.O_NONBLOCK)
    except OSError as error:
        if error.errno == errno.ENXIO:
            return False
        raise
    os.close(fd)
    return True


class RemoteSpecialFilesTest(SharedSshdTest):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="ombrel-special-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.remote = os.path.join(self.root, "remote")
        os.makedirs(os.path.join(self.remote, "sub"))
        for name, data in (("a.txt", b"alpha"), ("sub/b.bin", os.urandom(200_000))):
            with open(os.path.join(self.remote, name), "wb") as f:
                f.write(data)
        self.fifo = os.path.join(self.remote, "pipe")
        os.mkfifo(self.fifo)
        # A server stuck opening the FIFO (the fault under test) is let go at the end.
        self.addCleanup(fifo_has_reader, self.fifo)
        self.socket_path = os.path.join(self.remote, "sub", "sock")
        listener = socket.socket(socket.AF_UNIX)
        listener.bind(self.socket_path)
        self.addCleanup(listener.close)

    def session(self, d):
        return d.file_session(self.peer.host_profile("web1"))

    def finished(self, d, tid, timeout=60):
        return d.wait_event(lambda e: e["event"] == "transfers://changed"
                            and e["payload"]["id"] == tid and e["payload"]["done"]
                            and not e["payload"].get("running"), timeout=timeout)["payload"]

    def test_a_folder_download_skips_a_socket_and_a_fifo_and_takes_the_rest(self):
        local = os.path.join(self.root, "local")
        with Headless() as h:
            d = Driver(h)
            sid = self.session(d)
            tid = d.call("sftp_download_dir", {"sessionId": sid, "remoteDir": self.remote,
                                               "localDir": local})["ok"]
            summary = self.finished(d, tid)
            self.assertIsNone(summary.get("error"), summary)
            for name in ("a.txt", "sub/b.bin"):
                with open(os.path.join(self.remote, name), "rb") as want, \
                        open(os.path.join(local, name), "rb") as got:
                    self.assertEqual(got.read(), want.read(), name)
            self.assertEqual(sorted(os.listdir(local)), ["a.txt", "sub"])
            self.assertEqual(os.listdir(os.path.join(local, "sub")), ["b.bin"])
            results = d.call("transfer_results", {"transferId": tid})["ok"]
            self.assertEqual(sorted((r["path"], r["target"], r["outcome"], r["message"])
                                    for r in results), [
                (self.fifo, os.path.join(local, "pipe"), "skipped", "not a regular file (FIFO)"),
                (self.socket_path, os.path.join(local, "sub", "sock"), "skipped",
                 "not a regular file (socket)")])
            self.assertFalse(fifo_has_reader(self.fifo), "the server opened the FIFO")

    def test_a_single_file_download_of_a_fifo_fails_without_opening_it(self):
        target = os.path.join(self.root, "pipe.copy")
        with Headless() as h:
            d = Driver(h)
            sid = self.session(d)
            for command in ("sftp_download", "transfer_start"):
                with self.subTest(command=command):
                    args = {"sessionId": sid, "remotePath": self.fifo, "localPath": target}
                    if command == "transfer_start":
                        args.update(direction="download", kind="file", presentation={})
                    started = time.monotonic()
                    tid = d.call(command, args)["ok"]
                    summary = self.finished(d, tid, timeout=30)
                    # The server's reply time-out is 10 s: an open that blocked would show.
                    self.assertLess(time.monotonic() - started, 8)
                    self.assertEqual(summary["error"], "error.fallback: download source must be a "
                                                       "regular file (FIFO)")
                    self.assertFalse(fifo_has_reader(self.fifo), "the server opened the FIFO")
                    self.assertFalse(os.path.exists(target))

    def test_a_compare_lists_them_as_skipped_and_plans_no_copy(self):
        local = os.path.join(self.root, "empty")
        os.mkdir(local)
        with Headless() as h:
            d = Driver(h)
            sid = self.session(d)
            reply = d.call("sftp_compare", {"request": {
                "opId": "cmp", "sessionId": sid, "localPath": local, "remotePath": self.remote,
                "direction": "download", "excludes": [], "mirror": False,
                "presentation": {}}}, timeout=60)
            self.assertIn("ok", reply, reply)
            unfollowed = "unsupported type or symbolic link; never followed"
            skipped = sorted(r["path"] for r in reply["ok"]["skipped"]
                             if r["message"] == unfollowed)
            self.assertEqual(skipped, ["pipe", "sub/sock"])
            rows = {c["path"]: c["action"] for c in reply["ok"]["changes"]}
            self.assertEqual((rows["pipe"], rows["sub/sock"], rows["sub"], rows["a.txt"]),
                             ("skipped", "skipped", "mkdir", "new"))

if __name__ == "__main__":
    import unittest
    unittest.main()
