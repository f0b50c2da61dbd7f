"""update_check and update_download_and_install through ombrel-headless, against an HTTPS
peer on 127.0.0.1 (a throw-away CA given with --update-ca-file) serving a manifest and
packages signed with a minisign key made for the run (given with --package-key), each signed
as its release version in the trusted comment. Installs run from a copy of the driver in a
temporary install folder, never from the build tree."""

import base64
import io
import json
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest

from headless import HEADLESS, Headless

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from https_peer import HttpsPeer  # noqa: E402

MANIFEST = "/updates/latest.json"
# Generous: the sanitizer build starts slowly on a loaded machine.
CALL_LIMIT = 120
# The largest update package the updater accepts.
PACKAGE_LIMIT = 256 << 20
# The installed program of the test package records the arguments it was started with.
RESTARTED_SCRIPT = b'#!/bin/sh\nprintf "%s\\n" "$@" > "$(dirname "$0")/restarted-with"\n'


def make_key(folder, name):
    pub = os.path.join(folder, name + ".pub")
    key = os.path.join(folder, name + ".key")
    subprocess.run(["minisign", "-G", "-W", "-p", pub, "-s", key], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(pub, "rb") as f:
        return key, base64.b64encode(f.read()).decode()


def sign(folder, key, data, comment=None):
    """`comment`: the trusted comment (minisign's own when None)."""
    path = os.path.join(folder, "package")
    with open(path, "wb") as f:
        f.write(data)
    subprocess.run(["minisign", "-S", "-s", key, "-m", path, "-x", path + ".sig"]
                   + (["-t", comment] if comment is not None else []), check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(path + ".sig", "rb") as f:
        return base64.b64encode(f.read()).decode()


def tar_gz(entries):
    """entries: (name, bytes, mode)."""
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w:gz") as tar:
        for name, data, mode in entries:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mode = mode
            tar.addfile(info, io.BytesIO(data))
    return out.getvalue()


GOOD_PACKAGE = tar_gz([
    ("ombrel-0.9.0/ombrel.install", b"", 0o644),
    ("ombrel-0.9.0/ombrel-headless", RESTARTED_SCRIPT, 0o755),
    ("ombrel-0.9.0/share/notes.txt", b"new notes\n", 0o644),
])


def large_files(root, least=1 << 20):
    """Files of `least` bytes or more under `root`: where a refused download could stay."""
    return [os.path.join(folder, name) for folder, _, names in os.walk(root) for name in names
            if os.lstat(os.path.join(folder, name)).st_size >= least]


def snapshot(root):
    seen = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            st = os.lstat(path)
            content = b""
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    content = f.read()
            seen[os.path.relpath(path, root)] = (st.st_mode, content)
    return seen


class UpdaterTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="ombrel-updater-")
        cls.key, cls.public_key = make_key(cls.tmp.name, "release")
        cls.other_key, _ = make_key(cls.tmp.name, "other")
        cls.peer = HttpsPeer()

    @classmethod
    def tearDownClass(cls):
        cls.peer.close()
        cls.tmp.cleanup()

    def setUp(self):
        self.peer.files.clear()
        self.peer.statuses.clear()
        self.peer.stalls.clear()
        self.peer.generated.clear()
        self.peer.without_length.clear()

    def serve(self, version, package_path="/pkg/ombrel.tar.gz", package=GOOD_PACKAGE,
              signed_with=None, comment="", **extra):
        """The package is signed as `version` unless `comment` gives the trusted comment."""
        self.peer.files[package_path] = package
        if comment == "":
            comment = "timestamp:1797318082\tversion:" + version
        signature = sign(self.tmp.name, signed_with or self.key, package, comment)
        manifest = {"version": version, "platforms": {
            "linux-x86_64": {"url": self.peer.base_url + package_path, "signature": signature}}}
        manifest.update(extra)
        self.peer.files[MANIFEST] = json.dumps(manifest).encode()

    def options(self, *extra):
        return ["--test-commands", "--update-endpoint=" + self.peer.base_url + MANIFEST,
                "--update-ca-file=" + self.peer.ca_file, "--package-key=" + self.public_key,
                *extra]

    def install_folder(self):
        """A copy of the driver in a folder of its own, with the marker and an old file."""
        parent = os.path.realpath(tempfile.mkdtemp(prefix="ombrel-install-", dir=self.tmp.name))
        folder = os.path.join(parent, "ombrel")
        os.mkdir(folder)
        shutil.copy2(HEADLESS, os.path.join(folder, "ombrel-headless"))
        with open(os.path.join(folder, "ombrel.install"), "w"):
            pass
        with open(os.path.join(folder, "old.txt"), "w") as f:
            f.write("old")
        return parent, folder

    def run_task(self, h, op_id, timeout=120):
        """Starts a task; returns (progress payloads, done payload). The reply and the
        task's events may come in either order."""
        request_id = h.send("update_download_and_install", {"opId": op_id})
        progress, done, replied = [], None, False
        while done is None or not replied:
            line = h.next_line(timeout)
            if line.get("event") == "update://%s/progress" % op_id:
                progress.append(line["payload"])
            elif line.get("event") == "update://%s/done" % op_id:
                done = line["payload"]
            elif line.get("id") == request_id and "event" not in line:
                self.assertEqual(line, {"id": request_id, "ok": None})
                replied = True
        return progress, done

    def test_check_replies_update_info_or_null(self):
        self.serve("v0.9.0", notes="Faster transfers", pub_date="2025-03-01T08:05:09.123+08:00")
        with Headless(*self.options()) as h:
            self.assertEqual(h.call("update_check", timeout=CALL_LIMIT), {"id": 1, "ok": {
                "version": "0.9.0", "currentVersion": "0.8.1",
                "pubDate": "2025-03-01T08:05:09Z", "notes": "Faster transfers"}})
            self.serve("0.8.1")
            self.assertIsNone(h.call("update_check", timeout=CALL_LIMIT)["ok"])
            self.peer.statuses[MANIFEST] = 204
            self.assertIsNone(h.call("update_check", timeout=CALL_LIMIT)["ok"])
            self.peer.statuses.clear()
            self.peer.files[MANIFEST] = b'{"version": "0.9.0", "name": "0.9.0"}'
            error = h.call("update_check", timeout=CALL_LIMIT)["error"]
            self.assertEqual(error["code"], "error.fallback")
            self.assertTrue(error["detail"].startswith("updater check: "), error)
        # The system's authorities alone do not know the test CA.
        self.serve("0.9.0")
        untrusted = [o for o in self.options() if not o.startswith("--update-ca-file")]
        with Headless(*untrusted) as h:
            error = h.call("update_check", timeout=CALL_LIMIT)["error"]
            self.assertTrue(error["detail"].startswith("updater check: "), error)
        with Headless("--test-commands") as h:
            self.assertEqual(h.call("update_check", timeout=CALL_LIMIT)["error"], {
                "code": "error.fallback",
                "detail": "updater init: Updater does not have any endpoints set."})

    def test_install_replaces_the_folder_and_restarts_with_the_same_arguments(self):
        self.serve("0.9.0")
        self.peer.without_length.discard("/pkg/ombrel.tar.gz")
        parent, folder = self.install_folder()
        options = self.options()
        with Headless(*options, executable=os.path.join(folder, "ombrel-headless")) as h:
            progress, done = self.run_task(h, "op-1")
            self.assertEqual(done, {"ok": True})
            self.assertTrue(progress)
            completed = [p["bytesCompleted"] for p in progress]
            self.assertEqual(completed, sorted(completed))
            self.assertEqual(completed[-1], len(GOOD_PACKAGE))
            self.assertTrue(all(p["bytesTotal"] == len(GOOD_PACKAGE) for p in progress))
            # The driver's image is replaced by the installed program, which records its
            # arguments and ends.
            self.assertEqual(h.proc.wait(timeout=CALL_LIMIT), 0)
        with open(os.path.join(folder, "restarted-with")) as f:
            self.assertEqual(f.read().splitlines(), options)
        self.assertEqual(sorted(snapshot(folder)), ["ombrel-headless", "ombrel.install",
                                                     "restarted-with", "share", "share/notes.txt"])
        self.assertEqual(os.listdir(parent), ["ombrel"])

    def test_failed_tasks_leave_the_install_folder_as_it_was(self):
        parent, folder = self.install_folder()
        before = snapshot(folder)
        prefix = "error.fallback: download_and_install failed: "
        escaping = tar_gz([("ombrel-0.9.0/ombrel.install", b"", 0o644),
                           ("ombrel-0.9.0/../escaped", b"x", 0o644)])
        # A time scale of 0.2 makes the download's 60 s pause limit 12 s.
        with Headless(*self.options("--time-scale=0.2"),
                      executable=os.path.join(folder, "ombrel-headless")) as h:
            self.serve("0.8.1")
            progress, done = self.run_task(h, "same")
            self.assertEqual((progress, done),
                             ([], {"ok": False, "error": "error.fallback: no update available"}))

            cases = [
                ("other-key", dict(signed_with=self.other_key), prefix),
                ("not-found", dict(package_path="/pkg/missing.tar.gz"),
                 prefix + "Download request failed with status: 404 Not Found"),
                ("dot-dot", dict(package=escaping),
                 prefix + "package entry leaves its folder: ombrel-0.9.0/../escaped"),
                # A genuine older package offered as a newer release.
                ("signed-as-older", dict(version="9.9.9", comment="version:0.7.0"),
                 prefix + "the package is signed as version 0.7.0, not as the offered 9.9.9"),
                ("unversioned", dict(comment=None),
                 prefix + "the signature's trusted comment names no version"),
            ]
            for op_id, serving, expected in cases:
                self.serve(serving.pop("version", "0.9.0"), **serving)
                if op_id == "not-found":
                    del self.peer.files["/pkg/missing.tar.gz"]
                _, done = self.run_task(h, op_id)
                self.assertFalse(done["ok"], op_id)
                self.assertTrue(done["error"].startswith(expected), (op_id, done))
                self.assertEqual(snapshot(folder), before, op_id)
                self.assertEqual(os.listdir(parent), ["ombrel"], op_id)

            # A server that stops sending; a second task meanwhile ends at once.
            self.serve("0.9.0")
            self.peer.stalls["/pkg/ombrel.tar.gz"] = 100
            h.send("update_download_and_install", {"opId": "stalled"})
            while h.next_line(CALL_LIMIT).get("event") != "update://stalled/progress":
                pass
            _, second = self.run_task(h, "second")
            self.assertEqual(second,
                             {"ok": False, "error": "error.fallback: update already running"})
            while True:
                line = h.next_line(120)
                if line.get("event") == "update://stalled/done":
                    break
            self.assertEqual(line["payload"], {
                "ok": False, "error": prefix + "no data from the update server for 12 s"})
            self.assertEqual(snapshot(folder), before)

            self.peer.stalls.clear()
            os.remove(os.path.join(folder, "ombrel.install"))
            without_marker = snapshot(folder)
            _, done = self.run_task(h, "unmarked")
            self.assertEqual(done, {"ok": False,
                                    "error": prefix + "not an installed copy: " + folder})
            self.assertEqual(snapshot(folder), without_marker)
        self.assertFalse(os.path.exists(os.path.join(parent, "escaped")))
        self.assertEqual(os.listdir(parent), ["ombrel"])

    def test_a_package_over_the_size_limit_is_refused_and_nothing_is_kept(self):
        parent, folder = self.install_folder()
        before = snapshot(folder)
        with Headless(*self.options(), executable=os.path.join(folder, "ombrel-headless")) as h:
            # Refused on the announced length before any byte counts, and without one once
            # the bytes received pass the limit.
            for op_id, announced in (("announced", True), ("unannounced", False)):
                self.serve("0.9.0")
                self.peer.generated["/pkg/ombrel.tar.gz"] = PACKAGE_LIMIT + 1
                if not announced:
                    self.peer.without_length.add("/pkg/ombrel.tar.gz")
                progress, done = self.run_task(h, op_id)
                self.assertEqual(done, {"ok": False, "error": "error.fallback: download_and_install "
                                        "failed: the update package is larger than 268435456 bytes"})
                completed = progress[-1]["bytesCompleted"] if progress else 0
                self.assertLessEqual(completed, PACKAGE_LIMIT, op_id)
                if announced:
                    self.assertEqual(progress, [])
                self.assertEqual(snapshot(folder), before, op_id)
                self.assertEqual(os.listdir(parent), ["ombrel"], op_id)
                self.assertEqual(large_files(h.home), [], op_id)


if __name__ == "__main__":
    unittest.main()
