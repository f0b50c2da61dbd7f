"""Remote names that a listing must not be taken at its word for, through ombrel-headless:
names injected by a lying server (hostile_sftp.py) that would leave their folder once joined
(a NUL byte, a "/"), and names on disk that are not UTF-8, which must show with U+FFFD and
still reach the file they name."""

import os
import stat

from hostile_sftp_case import HostileSftpCase

KEEP_METADATA = {"options": {"preserveModified": True, "preservePermissions": True,
                             "rejectSymlinks": False}}
LONG_AGO = 1_000_000_000


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def injected(names):
    return [{"name_hex": name.encode().hex(), "type": kind, "size": 6, "mode": 0o777}
            for name, kind in names.items()]


class RemoteNamesTest(HostileSftpCase):
    def report(self, tid, predicate, timeout=60):
        return self.d.wait_event(lambda e: e["event"] == "transfer://" + tid
                                 and predicate(e["payload"]), timeout=timeout)["payload"]

    def finished(self, tid):
        self.report(tid, lambda p: p.get("done"))
        return self.summary(tid)

    def summary(self, tid):
        snapshot = self.d.call("transfers_snapshot")
        self.assertIn("ok", snapshot, snapshot)
        return next(s for s in snapshot["ok"] if s["id"] == tid)

    def results(self, tid):
        return self.d.call("transfer_results", {"transferId": tid})["ok"]

    def answer(self, tid, decisions):
        request = self.summary(tid)["conflictRequest"]
        answered = self.d.call("transfer_resolve_conflicts", {
            "transferId": tid, "request": request, "decisions": decisions})
        self.assertIsNone(answered.get("ok", "no reply"), answered)

    def test_names_that_leave_their_folder_are_skipped_by_a_folder_download(self):
        srv = self.path("srv")
        remote = os.path.join(srv, "box.ombrel-part")
        write(os.path.join(remote, "a.txt"), b"alpha")
        write(os.path.join(remote, "sibling.txt"), b"remote")
        os.chmod(srv, 0o777)
        parent = self.path("parent")
        target = os.path.join(parent, "target")
        write(os.path.join(target, "sibling.txt"), b"mine")
        os.chmod(parent, 0o700)
        os.utime(parent, (LONG_AGO, LONG_AGO))
        bad = {"..\0": "dir", "sibling.txt\0x": "file", "../outside.txt": "file", "a/b": "dir"}
        # A server that cuts paths at NUL reads "<remote>/..\0" as srv: the folder's partial-file
        # name and the type quirk keep a client that took that name from walking back into
        # the folder forever, so it would finish, with srv's mode and times on `parent`.
        self.serve(inject={remote: injected(bad)}, cstrings=True,
                   types={remote + "/..\0/box.ombrel-part": "fifo"})

        started = self.call("transfer_start", direction="download", kind="dir", localPath=target,
                            remotePath=remote, presentation=KEEP_METADATA)
        tid = started["ok"]
        asked = self.report(tid, lambda p: p.get("stage") == "awaiting-conflicts")
        self.answer(tid, {c["remotePath"]: {"action": "skip"} for c in asked["needsConflicts"]})
        summary = self.finished(tid)
        self.assertIsNone(summary["error"], summary)

        status = os.stat(parent)
        self.assertEqual(stat.S_IMODE(status.st_mode), 0o700)
        self.assertEqual(status.st_mtime, LONG_AGO)
        self.assertEqual([(c["remotePath"], c["localPath"]) for c in asked["needsConflicts"]],
                         [(remote + "/sibling.txt", target + "/sibling.txt")])
        self.assertEqual(read(os.path.join(target, "sibling.txt")), b"mine")
        self.assertEqual(read(os.path.join(target, "a.txt")), b"alpha")
        self.assertEqual(sorted(os.listdir(parent)), ["target"])
        skipped = {r["path"]: r for r in self.results(tid) if r["outcome"] == "skipped"}
        self.assertEqual(skipped.pop(remote + "/sibling.txt")["message"], "conflict decision")
        self.assertEqual(sorted(skipped), sorted(remote + "/" + name for name in bad))
        for record in skipped.values():
            self.assertIsNone(record["target"], record)
            self.assertRegex(record["message"], "^remote name .* (NUL|\"/\")", record)

    def test_every_listing_consumer_refuses_the_same_names(self):
        folder = self.path("folder")
        write(os.path.join(folder, "keep.txt"), b"keep")
        write(self.path("outside.txt"), b"outside")
        names = {"..\0": "dir", "keep.txt\0x": "file", "../outside.txt": "file"}
        self.serve(inject={folder: injected(names)}, cstrings=True)
        listed = self.call("sftp_list", path=folder)["ok"]
        self.assertEqual([e["name"] for e in listed], ["keep.txt"])

        self.serve(inject={folder: injected(names)}, cstrings=True)
        found = self.call("sftp_search", opId="names", root=folder, query="t", showHidden=True)
        self.assertEqual([e["path"] for e in found["ok"]["entries"]], [folder + "/keep.txt"])

        self.serve(inject={folder: injected(names)}, cstrings=True)
        self.assertEqual(self.call("sftp_delete", path=folder), {"ok": None})
        self.assertFalse(os.path.exists(folder))
        self.assertEqual(read(self.path("outside.txt")), b"outside")

    def test_names_that_are_not_utf8_are_listed_searched_downloaded_and_deleted(self):
        remote = self.path("remote")
        cafe = os.path.join(os.fsencode(remote), b"caf\xe9.txt")
        odd = os.path.join(os.fsencode(remote), b"d\xff")
        write(cafe, b"remote cafe")
        write(os.path.join(odd, b"inner\xfe"), b"inner")
        self.serve()

        listed = {e["name"]: e for e in self.call("sftp_list", path=remote)["ok"]}
        self.assertEqual(sorted(listed), ["caf\ufffd.txt", "d\ufffd"])
        shown = listed["caf\ufffd.txt"]
        self.assertEqual(shown["path"], remote + "/caf\ufffd.txt")
        self.assertEqual(bytes(shown["rawPath"]), cafe)
        folder = listed["d\ufffd"]
        inner = self.call("sftp_list", path=folder["path"], rawPath=folder["rawPath"])["ok"]
        self.assertEqual([(e["path"], bytes(e["rawPath"])) for e in inner],
                         [(remote + "/d\ufffd/inner\ufffd", os.path.join(odd, b"inner\xfe"))])

        found = self.call("sftp_search", opId="odd", root=remote, query="INNER", showHidden=False)
        self.assertEqual([(e["name"], bytes(e["rawPath"])) for e in found["ok"]["entries"]],
                         [("inner\ufffd", os.path.join(odd, b"inner\xfe"))])

        one = self.path("one.txt")
        tid = self.call("sftp_download", remotePath=shown["path"], rawRemotePath=shown["rawPath"],
                        localPath=one)["ok"]
        self.assertIsNone(self.finished(tid)["error"])
        self.assertEqual(read(one), b"remote cafe")

        self.assertEqual(self.call("sftp_delete", path=folder["path"], rawPath=folder["rawPath"]),
                         {"ok": None})
        self.assertFalse(os.path.exists(odd))
        self.assertTrue(os.path.exists(cafe))

    def test_a_folder_download_keeps_names_that_are_not_utf8(self):
        remote = self.path("remote")
        local = self.path("local")
        raw_local = os.fsencode(local)
        write(os.path.join(os.fsencode(remote), b"caf\xe9.txt"), b"remote cafe")
        write(os.path.join(os.fsencode(remote), b"d\xff", b"inner\xfe"), b"inner")
        write(os.path.join(raw_local, b"caf\xe9.txt"), b"mine")
        self.serve()

        tid = self.call("sftp_download_dir", remoteDir=remote, localDir=local)["ok"]
        asked = self.report(tid, lambda p: p.get("stage") == "awaiting-conflicts")
        shown = remote + "/caf\ufffd.txt"
        self.assertEqual([c["remotePath"] for c in asked["needsConflicts"]], [shown])
        self.assertEqual(self.summary(tid)["needsConflicts"], asked["needsConflicts"])
        self.answer(tid, {shown: {"action": "skip"}})
        summary = self.finished(tid)
        self.assertIsNone(summary["error"], summary)

        self.assertEqual(read(os.path.join(raw_local, b"caf\xe9.txt")), b"mine")
        self.assertEqual(read(os.path.join(raw_local, b"d\xff", b"inner\xfe")), b"inner")
        self.assertEqual([(r["path"], r["outcome"], r["message"]) for r in self.results(tid)],
                         [(shown, "skipped", "conflict decision")])
