"""FIFOs and endless devices handed to the commands that read or write local files: each
must answer at once with an error naming the path, and the driver must go on answering,
because these commands run on the thread that answers every later one. Uploads refuse such
sources before a transfer exists, and a worker that meets one ends instead of waiting for a
writer that never comes. A regression fails on a bounded wait instead of hanging."""

import os
import queue
import shutil
import tempfile
import unittest

from connection_driver import Driver
from headless import Headless
from sshd_peer import SharedSshdTest

# Long enough for a loaded sanitizer build, far below "never".
ANSWER_WITHIN = 10

NOT_REGULAR = "not a regular file"
DEST_NOT_REGULAR = "the destination path is neither a regular file nor a symlink to a regular file"


def make_fifo(folder, name="fifo"):
    path = os.path.join(folder, name)
    os.mkfifo(path)
    return path


class SpecialLocalFiles(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="ombrel-special-")
        self.addCleanup(shutil.rmtree, self.root, True)

    def answer_then_still_answer(self, h, cmd, args):
        """The error detail of `cmd`, after checking that a later command is answered too."""
        try:
            reply = h.call(cmd, args, timeout=ANSWER_WITHIN)
        except queue.Empty:
            self.fail("%s %r: no answer within %s s" % (cmd, args, ANSWER_WITHIN))
        try:
            self.assertIn("ok", h.call("fs_home", timeout=ANSWER_WITHIN))
        except queue.Empty:
            self.fail("after %s %r the driver stopped answering" % (cmd, args))
        self.assertIn("error", reply, reply)
        return reply["error"]["detail"]

    def test_fifos_and_devices_are_refused_without_blocking(self):
        fifo = make_fifo(self.root)
        plain = os.path.join(self.root, "plain.txt")
        with open(plain, "w") as f:
            f.write("text")
        copy_into_fifo = "copy %s \u2192 %s failed: %s" % (plain, fifo, DEST_NOT_REGULAR)
        cases = [
            ("editor_local_read_text", {"path": fifo, "maxBytes": 1 << 20},
             "read %s failed: %s" % (fifo, NOT_REGULAR)),
            ("editor_local_read_bytes", {"path": fifo, "maxBytes": 1 << 20},
             "read %s failed: %s" % (fifo, NOT_REGULAR)),
            ("editor_local_read_text", {"path": "/dev/zero", "maxBytes": 1 << 20},
             "read /dev/zero failed: " + NOT_REGULAR),
            ("editor_local_read_bytes", {"path": "/dev/zero", "maxBytes": 1 << 20},
             "read /dev/zero failed: " + NOT_REGULAR),
            ("fs_write_text", {"path": fifo, "content": "x"},
             "write %s failed: %s" % (fifo, NOT_REGULAR)),
            ("fs_copy_file", {"src": plain, "dest": fifo}, copy_into_fifo),
        ]
        for cmd, args, expected in cases:
            with self.subTest(cmd=cmd, args=args):
                # A fresh driver each: one that hangs must not take the next case with it.
                with Headless() as h:
                    self.assertEqual(self.answer_then_still_answer(h, cmd, args), expected)

    def test_a_fifo_with_a_reader_is_refused_and_gets_no_bytes(self):
        fifo = make_fifo(self.root)
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)
        with Headless() as h:
            self.assertEqual(self.answer_then_still_answer(h, "fs_write_text",
                                                           {"path": fifo, "content": "x"}),
                             "write %s failed: %s" % (fifo, NOT_REGULAR))
        self.assertEqual(os.read(reader, 10), b"")


class SpecialUploadSources(SharedSshdTest):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="ombrel-special-")
        self.addCleanup(shutil.rmtree, self.root, True)

    def test_sftp_upload_refuses_sources_that_are_not_regular_files(self):
        fifo = make_fifo(self.root)
        with Headless() as h:
            d = Driver(h)
            sid = d.file_session(self.peer.host_profile("web1"))
            for source in (fifo, "/dev/zero", self.root):
                with self.subTest(source=source):
                    reply = d.call("sftp_upload", {"sessionId": sid, "localPath": source,
                                                   "remotePath": self.root + "/up.bin"},
                                   timeout=ANSWER_WITHIN)
                    self.assertEqual(reply.get("error"), {
                        "code": "error.fallback",
                        "detail": "upload source %s is not a regular file" % source})
            self.assertEqual(d.call("transfers_snapshot", timeout=ANSWER_WITHIN)["ok"], [])
            self.assertFalse(os.path.exists(self.root + "/up.bin"))

    def test_a_worker_that_meets_a_fifo_ends_and_can_be_forgotten(self):
        # transfer_start takes the caller's word for the kind, so the worker itself meets
        # the FIFO, as it would one that replaced the source after the start.
        fifo = make_fifo(self.root)
        with Headless() as h:
            d = Driver(h)
            sid = d.file_session(self.peer.host_profile("web1"))
            tid = d.call("transfer_start", {
                "sessionId": sid, "direction": "upload", "kind": "file", "localPath": fifo,
                "remotePath": self.root + "/up.bin", "presentation": {}},
                timeout=ANSWER_WITHIN)["ok"]
            d.wait_event(lambda e: e["event"] == "transfers://changed"
                         and e["payload"].get("id") == tid and e["payload"]["done"]
                         and not e["payload"].get("running"), timeout=ANSWER_WITHIN)
            status = d.call("transfer_status", {"transferId": tid}, timeout=ANSWER_WITHIN)["ok"]
            self.assertEqual(status["error"],
                             "error.fallback: open local file %s failed: %s" % (fifo, NOT_REGULAR))
            self.assertIsNone(d.call("transfer_forget", {"transferId": tid},
                                     timeout=ANSWER_WITHIN).get("ok", "refused"))
            self.assertEqual(d.call("transfers_snapshot", timeout=ANSWER_WITHIN)["ok"], [])


if __name__ == "__main__":
    unittest.main()
