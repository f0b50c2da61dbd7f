"""Set-user-id, set-group-id and sticky bits never travel with a copy, through
ombrel-headless on a private sshd: transfers that preserve permissions (folders both ways),
a download and an upload over an existing set-uid file, a local file copy, and extraction
of tar and zip archives whose members are set-uid and owned by someone else."""

import io
import os
import shutil
import stat
import struct
import tarfile
import tempfile
import unittest
import zipfile

from connection_driver import Driver
from headless import Headless
from sshd_peer import SharedSshdTest

# name -> the mode at the source; every copy keeps only the nine permission bits.
SPECIAL_MODES = {"suid": 0o4755, "sgid": 0o2775, "sticky": 0o1777}
KEEP_PERMISSIONS = {"options": {"preserveModified": False, "preservePermissions": True,
                                "rejectSymlinks": False}}
STRANGER = 12345


def mode(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


def write(path, data=b"#!/bin/sh\n", file_mode=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    if file_mode is not None:
        os.chmod(path, file_mode)


def special_folder(folder):
    for name, file_mode in SPECIAL_MODES.items():
        write(os.path.join(folder, name), file_mode=file_mode)


def unix_owner_extra(uid, gid):
    """Info-ZIP's Unix owner field ("ux"), which unzip restores only when asked to (-X)."""
    body = struct.pack("<BBIBI", 1, 4, uid, 4, gid)
    return struct.pack("<HH", 0x7875, len(body)) + body


class CopiedModesTest(SharedSshdTest):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="ombrel-modes-")
        self.addCleanup(shutil.rmtree, self.root, True)
        # The modes an extraction gets depend on the driver's umask.
        old = os.umask(0o022)
        try:
            self.h = Headless("--test-commands", "--host-monitor=off")
        finally:
            os.umask(old)
        self.addCleanup(self.h.__exit__, None, None, None)
        self.d = Driver(self.h)

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def assert_plain_modes(self, folder):
        for name, file_mode in SPECIAL_MODES.items():
            self.assertEqual(oct(mode(os.path.join(folder, name))), oct(file_mode & 0o777), name)

    def finished(self, tid):
        return self.d.wait_event(lambda e: e["event"] == "transfer://" + tid
                                 and e["payload"].get("done"), timeout=90)["payload"]

    def test_transfers_keep_only_the_permission_bits(self):
        sid = self.d.file_session(self.peer.host_profile("web1"))
        special_folder(self.path("source"))
        for direction, local, remote, copy in (
                ("download", self.path("down"), self.path("source"), self.path("down")),
                ("upload", self.path("source"), self.path("up"), self.path("up"))):
            with self.subTest(direction=direction):
                started = self.d.call("transfer_start", {
                    "sessionId": sid, "direction": direction, "kind": "dir", "localPath": local,
                    "remotePath": remote, "presentation": KEEP_PERMISSIONS})
                self.assertIn("ok", started, started)
                self.assertNotIn("error", self.finished(started["ok"]))
                self.assertEqual(sorted(os.listdir(copy)), sorted(SPECIAL_MODES))
                self.assert_plain_modes(copy)

        # A copy that replaces a file takes that file's mode, but not its set-uid bit.
        write(self.path("new"), b"new content", 0o644)
        for command, source_key, target_key in (("sftp_download", "remotePath", "localPath"),
                                                ("sftp_upload", "localPath", "remotePath")):
            with self.subTest(command=command):
                target = self.path("installed-" + command)
                write(target, b"old", 0o4755)
                started = self.d.call(command, {"sessionId": sid, source_key: self.path("new"),
                                                target_key: target})
                self.assertIn("ok", started, started)
                self.assertNotIn("error", self.finished(started["ok"]))
                with open(target, "rb") as f:
                    self.assertEqual(f.read(), b"new content")
                self.assertEqual(oct(mode(target)), oct(0o755))

    def test_local_copies_and_extractions_keep_only_the_permission_bits(self):
        special_folder(self.path("source"))
        os.mkdir(self.path("copies"))
        for name in SPECIAL_MODES:
            reply = self.d.call("fs_copy_file", {"src": self.path("source", name),
                                                 "dest": self.path("copies", name)})
            self.assertEqual(reply.get("ok", reply), None)
        self.assert_plain_modes(self.path("copies"))

        # Members set-uid, world-writable and owned by a stranger: as root, tar would keep
        # all of it unless told otherwise; the driver's umask applies instead.
        with tarfile.open(self.path("a.tar"), "w") as archive:
            for name, member_mode in (("suid", 0o4755), ("open", 0o777)):
                info = tarfile.TarInfo(name)
                info.size, info.mode, info.uid, info.gid = 2, member_mode, STRANGER, STRANGER
                archive.addfile(info, io.BytesIO(b"x\n"))
            folder = tarfile.TarInfo("folder")
            folder.type, folder.mode, folder.uid = tarfile.DIRTYPE, 0o6777, STRANGER
            archive.addfile(folder)
        with zipfile.ZipFile(self.path("a.zip"), "w") as archive:
            member = zipfile.ZipInfo("suid")
            member.create_system = 3
            member.external_attr = (stat.S_IFREG | 0o4755) << 16
            member.extra = unix_owner_extra(STRANGER, STRANGER)
            archive.writestr(member, "x\n")
        for archive, expected in (("a.tar", {"suid": 0o755, "open": 0o755, "folder": 0o755}),
                                  ("a.zip", {"suid": 0o755})):
            with self.subTest(archive=archive):
                dest = self.path("out-" + archive)
                reply = self.d.call("local_extract", {"archivePath": self.path(archive),
                                                      "destDir": dest}, timeout=60)
                self.assertEqual(reply["ok"]["exitCode"], 0, reply)
                for name, member_mode in expected.items():
                    extracted = os.lstat(os.path.join(dest, name))
                    self.assertEqual(oct(stat.S_IMODE(extracted.st_mode)), oct(member_mode), name)
                    self.assertEqual(extracted.st_uid, os.getuid(), name)


if __name__ == "__main__":
    unittest.main()
