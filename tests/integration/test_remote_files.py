"""The single-step remote file commands through ombrel-headless on a connection_ensure'd
file session of a private sshd, checked against the files on disk."""

import os
import shutil
import stat
import tempfile

from connection_driver import Driver
from headless import Headless
from sshd_peer import SharedSshdTest


def entry(path, kind, size, mode, st):
    return {"name": os.path.basename(path), "path": path, "kind": kind, "size": size,
            "modified": int(st.st_mtime), "permissions": stat.filemode(mode)[1:],
            "owner": str(st.st_uid), "group": str(st.st_gid)}


class RemoteFileCommandsTest(SharedSshdTest):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="ombrel-remote-")
        self.addCleanup(shutil.rmtree, self.root, True)

    def session(self, d):
        return d.file_session(self.peer.host_profile("web1"))

    def test_the_commands_answer_and_change_the_disk(self):
        r = self.root
        with Headless() as h:
            d = Driver(h)
            sid = self.session(d)
            seen_before = len(d.events)

            def call(cmd, **args):
                answer = d.call(cmd, dict(args, sessionId=sid))
                return answer.get("ok", answer.get("error"))

            def error(code, detail):
                return {"code": code, "detail": detail}

            self.assertEqual(call("sftp_list", path=r), [])
            self.assertIsNone(call("sftp_mkdir", path=r + "/d"))
            self.assertEqual(stat.S_IMODE(os.stat(r + "/d").st_mode), 0o755)
            self.assertEqual(call("sftp_mkdir", path=r + "/d"),
                             error("sftp.mkdir_failed", r + "/d: Failure: Failure"))
            self.assertEqual(call("sftp_mkdir", path=r + "/no/d"),
                             error("sftp.mkdir_failed", r + "/no/d: No such file: No such file"))

            self.assertIsNone(call("sftp_create_file", path=r + "/f"))
            self.assertEqual(os.path.getsize(r + "/f"), 0)
            self.assertEqual(stat.S_IMODE(os.stat(r + "/f").st_mode), 0o644)
            self.assertEqual(call("sftp_create_file", path=r + "/f"),
                             error("sftp.create_file_failed", r + "/f: file already exists"))
            self.assertEqual(call("sftp_create_file", path=r + "/no/f"),
                             error("sftp.create_file_failed",
                                   r + "/no/f: No such file: No such file"))

            with open(r + "/d/.data", "wb") as f:
                f.write(b"12345")
            os.chmod(r + "/d/.data", 0o4751)
            os.symlink("../f", r + "/d/link")
            st = os.lstat(r + "/d/.data")
            self.assertEqual(call("sftp_stat", path=r + "/d/.data"),
                             entry(r + "/d/.data", "file", 5, 0o751, st))
            self.assertEqual(call("sftp_stat", path=r + "/d/link")["kind"], "symlink")
            self.assertIsNone(call("sftp_stat", path=r + "/missing"))
            self.assertEqual(call("sftp_stat", path=r + "/d/")["name"], "")
            self.assertEqual(call("sftp_stat", path=r + "/d/")["kind"], "dir")

            for listed_path in (r + "/d", r + "/d/"):
                listed = call("sftp_list", path=listed_path)
                self.assertEqual(sorted(e["path"] for e in listed),
                                 [r + "/d/.data", r + "/d/link"])
                self.assertIn(entry(r + "/d/.data", "file", 5, 0o751, st), listed)
            self.assertEqual(call("sftp_list", path=r + "/missing"),
                             error("sftp.readdir_failed", r + "/missing: No such file: No such file"))
            on_file = call("sftp_list", path=r + "/f")
            self.assertEqual(on_file["code"], "sftp.readdir_failed")
            self.assertTrue(on_file["detail"].startswith(r + "/f: "), on_file)

            self.assertIsNone(call("sftp_rename", oldPath=r + "/f", newPath=r + "/g"))
            self.assertFalse(os.path.exists(r + "/f"))
            self.assertTrue(os.path.exists(r + "/g"))
            self.assertEqual(call("sftp_rename", oldPath=r + "/f", newPath=r + "/h"),
                             error("sftp.rename_failed",
                                   r + "/f -> " + r + "/h: No such file: No such file"))

            self.assertIsNone(call("sftp_chmod", path=r + "/g", mode=420))
            self.assertEqual(stat.S_IMODE(os.stat(r + "/g").st_mode), 0o644)
            self.assertIsNone(call("sftp_chmod", path=r + "/g", mode=0o100600))
            self.assertEqual(stat.S_IMODE(os.stat(r + "/g").st_mode), 0o600)
            self.assertEqual(call("sftp_chmod", path=r + "/missing", mode=420),
                             error("sftp.chmod_failed", r + "/missing: No such file: No such file"))

            self.assertEqual(d.call("sftp_stat", {"sessionId": "nope", "path": "/"})["error"],
                             error("sftp.ssh_session_not_found", "nope"))
            self.assertIsInstance(d.call("sftp_list", {"sessionId": sid})["error"], str)
            # None of these commands emits anything (the connection's and its monitor's events aside).
            self.assertEqual([e for e in d.events[seen_before:]
                              if not e["event"].startswith(("connections://", "ssh", "monitor://"))], [])
