"""Plugin packages through ombrel-headless with a test package key: packages made by GNU tar
and signed by the minisign program (hashed and legacy), unsigned ones, rejected signatures,
archives made by Python's tarfile with members the installer must refuse, and packages over
the member or unpacked-size limit. Whatever the outcome, nothing is installed by a refused
package and no staging folder stays."""

import base64
import io
import json
import os
import stat
import subprocess
import tarfile
import tempfile

from headless import Headless
from local_folder_case import LocalFolderCase


def make_key_pair(folder, name):
    public, secret = os.path.join(folder, name + ".pub"), os.path.join(folder, name + ".key")
    subprocess.run(["minisign", "-G", "-W", "-p", public, "-s", secret], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return public, secret


def sign(secret, path, legacy=False, comment="package"):
    sig = path + ".minisig"
    subprocess.run(["minisign", "-S", "-s", secret, "-m", path, "-x", sig, "-t", comment]
                   + (["-l"] if legacy else []),
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(sig, "rb") as f:
        return f.read()


def tarfile_package(members):
    """members: (name, kind, payload): kind "file" (bytes), "dir", "symlink" or "hardlink"
    (payload is the link target)."""
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w:gz") as archive:
        for name, kind, payload in members:
            info = tarfile.TarInfo(name)
            if kind == "file":
                info.size = len(payload)
                archive.addfile(info, io.BytesIO(payload))
                continue
            info.type = {"dir": tarfile.DIRTYPE, "symlink": tarfile.SYMTYPE, "hardlink": tarfile.LNKTYPE}[kind]
            if kind == "dir":
                info.mode = 0o755
            else:
                info.linkname = payload
            archive.addfile(info)
    return buffer.getvalue()


MANIFEST = json.dumps({"id": "demo"}).encode()


class PluginPackages(LocalFolderCase):
    folder_prefix = "ombrel-plugin-packages-"

    @classmethod
    def setUpClass(cls):
        cls.keys = tempfile.TemporaryDirectory(prefix="ombrel-package-keys-")
        cls.public, cls.secret = make_key_pair(cls.keys.name, "trusted")
        cls.other_public, cls.other_secret = make_key_pair(cls.keys.name, "other")
        with open(cls.public, "rb") as f:
            key = base64.b64encode(f.read()).decode()
        cls.h = Headless("--test-commands", "--package-key=" + key)
        cls.plugins = os.path.join(cls.h.data_dir, "plugins")
        cls.cache = os.path.join(cls.h.data_dir, "plugin-cache")

    @classmethod
    def tearDownClass(cls):
        cls.h.__exit__()
        cls.keys.cleanup()

    def tearDown(self):
        self.assertEqual([n for n in os.listdir(self.cache) if n.startswith("install-")], [])

    def gnu_tar_package(self, plugin_id="demo", manifest=None):
        folder = self.path("pkg", plugin_id)
        os.makedirs(os.path.join(folder, "lib"))
        with open(os.path.join(folder, "plugin.json"), "wb") as f:
            f.write(manifest or json.dumps({"id": plugin_id, "official": True}).encode())
        with open(os.path.join(folder, "lib", "main.js"), "w") as f:
            f.write("run()")
        with open(os.path.join(folder, "tool"), "w") as f:
            f.write("#!/bin/sh\n")
        os.chmod(os.path.join(folder, "tool"), 0o4755)
        path = self.path("demo.tar.gz")
        subprocess.run(["tar", "-czf", path, "-C", self.path("pkg"), plugin_id], check=True)
        with open(path, "rb") as f:
            return path, f.read()

    def install(self, data, sig=None):
        args = {"data": list(data)}
        if sig is not None:
            args["sig"] = sig if isinstance(sig, str) else base64.b64encode(sig).decode()
        return self.h.call("plugin_install_from_bytes", args, timeout=60)

    def refused(self, data, sig=None):
        reply = self.install(data, sig)
        self.assertIn("error", reply, reply)
        self.assertFalse(os.path.exists(os.path.join(self.plugins, "demo")), reply)
        return reply["error"]

    def test_signed_and_unsigned_packages_install(self):
        path, data = self.gnu_tar_package()
        for legacy in (False, True):
            with self.subTest(legacy=legacy):
                reply = self.install(data, sign(self.secret, path, legacy=legacy))
                self.assertEqual(reply, {"id": reply["id"], "ok": {"id": "demo", "signed": True}})
        self.assertEqual(list(self.install(data)["ok"].items()), [("id", "demo"), ("signed", False)])
        target = os.path.join(self.plugins, "demo")
        with open(os.path.join(target, "plugin.json")) as f:
            self.assertEqual(json.load(f), {"id": "demo"})
        with open(os.path.join(target, "lib", "main.js")) as f:
            self.assertEqual(f.read(), "run()")
        mode = os.stat(os.path.join(target, "tool")).st_mode
        self.assertFalse(mode & (stat.S_ISUID | stat.S_ISGID | stat.S_ISVTX), oct(mode))
        self.assertTrue(mode & stat.S_IXUSR)
        self.assertIsNone(self.h.call("plugin_uninstall", {"id": "demo"})["ok"])

    def test_rejected_signatures_install_nothing(self):
        path, data = self.gnu_tar_package()
        good = sign(self.secret, path).decode()
        lines = good.split("\n")
        lines[2] = "trusted comment: changed"
        cases = [
            ("", "malformed signature: "),
            (sign(self.other_secret, path), "signature verification failed: "),
            ("\n".join(lines).encode(), "signature verification failed: "),
            ("%%%", "signature is not valid base64: "),
        ]
        for sig, reason in cases:
            with self.subTest(reason=reason):
                error = self.refused(data, sig)
                self.assertEqual(error["code"], "error.fallback")
                self.assertTrue(error["detail"].startswith("plugin rejected: error.fallback: " + reason), error)
        # The same package with data changed after signing.
        changed = bytearray(data)
        changed[-9] ^= 1
        error = self.refused(bytes(changed), good.encode())
        self.assertTrue(error["detail"].startswith("plugin rejected: error.fallback: signature verification failed: "), error)

    def test_unsafe_members_and_layouts_are_refused(self):
        manifest = ("demo/plugin.json", "file", MANIFEST)
        cases = [
            ([manifest, ("demo/link", "symlink", "/etc/passwd")], "unsupported archive member type: l"),
            ([manifest, ("demo/hard", "hardlink", "demo/plugin.json")], "unsupported archive member type: h"),
            ([manifest, ("../x", "file", b"x")], "path traversal in archive: ../x"),
            ([manifest, ("/x", "file", b"x")], "absolute path in archive: /x"),
            ([manifest, ("demo//b", "file", b"x")], "empty path component in archive: demo//b"),
            ([manifest, ("demo/._x", "file", b"x")], "AppleDouble metadata member in archive: demo/._x"),
            ([manifest, ("C:x", "file", b"x")], "drive-letter path in archive: C:x"),
            ([manifest, ("demo/a\\b", "file", b"x")], "unsafe path in archive: demo/a"),
            ([manifest, ("demo/bell\x07", "file", b"x")], "unsafe path in archive: demo/bell"),
            ([manifest, ("stray", "file", b"x")],
             "plugin package must contain a single plugin directory (no stray top-level files)"),
            ([manifest, ("other/plugin.json", "file", MANIFEST)], "plugin package must contain exactly one plugin directory"),
            ([("Demo/plugin.json", "file", MANIFEST)], "invalid plugin id: Demo"),
            ([("demo/x", "file", b"")], "failed to read "),
            ([("demo/plugin.json", "file", b'{"id": "else"}')], "plugin.json id else does not match package directory demo"),
            ([("demo/plugin.json", "file", b'{"id": 3}')], 'plugin.json missing "id"'),
        ]
        for members, message in cases:
            with self.subTest(message=message):
                error = self.refused(tarfile_package(members))
                self.assertTrue(error["detail"].startswith(message), error)
                landed = [os.path.join(d, n) for d, _, names in os.walk(self.h.home) for n in names
                          if n in ("x", "b", "stray")]
                self.assertEqual(landed, [])
        self.assertEqual(self.refused(b"not a gzip stream")["code"], "archive.list_failed")

    def test_packages_over_the_member_or_size_limit_are_refused_before_extraction(self):
        many = tarfile_package([("demo/plugin.json", "file", MANIFEST)]
                               + [("demo/f%d" % i, "file", b"") for i in range(10000)])
        # 300 MiB of nothing: GNU tar stores the hole, so the package stays tiny.
        folder = self.path("sparse", "demo")
        os.makedirs(folder)
        with open(os.path.join(folder, "plugin.json"), "wb") as f:
            f.write(MANIFEST)
        with open(os.path.join(folder, "big"), "wb") as f:
            f.truncate(300 << 20)
        sparse = self.path("sparse.tar.gz")
        subprocess.run(["tar", "--sparse", "-czf", sparse, "-C", self.path("sparse"), "demo"],
                       check=True)
        with open(sparse, "rb") as f:
            huge = f.read()
        self.assertLess(len(huge), 64 << 10)
        for data, message in [(many, "plugin package has more than 10000 members"),
                              (huge, "plugin package unpacks to more than 268435456 bytes")]:
            with self.subTest(message=message):
                self.assertEqual(self.refused(data)["detail"], message)

    def test_refused_package_keeps_the_installed_copy(self):
        _, data = self.gnu_tar_package()
        self.assertTrue(self.install(data)["ok"])
        bad = tarfile_package([("demo/plugin.json", "file", MANIFEST), ("demo/l", "symlink", "x")])
        self.assertIn("error", self.install(bad))
        with open(os.path.join(self.plugins, "demo", "lib", "main.js")) as f:
            self.assertEqual(f.read(), "run()")
        self.h.call("plugin_uninstall", {"id": "demo"})
