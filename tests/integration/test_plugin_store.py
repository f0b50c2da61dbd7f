"""The plugin store through ombrel-headless: listing with its bad folders, bundles, installs
from folders (the official flag, links and special mode bits left out, sources inside or
around the plugins folder refused), FIFOs and devices refused at once, uninstall and the
platform key."""

import json
import os
import shutil
import stat

from headless import Headless
from local_folder_case import LocalFolderCase


def write(path, content, mode=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb" if isinstance(content, bytes) else "w") as f:
        f.write(content)
    if mode is not None:
        os.chmod(path, mode)


class PluginStore(LocalFolderCase):
    folder_prefix = "ombrel-plugin-store-"

    @classmethod
    def setUpClass(cls):
        cls.h = Headless()
        cls.plugins = os.path.join(cls.h.data_dir, "plugins")

    @classmethod
    def tearDownClass(cls):
        cls.h.__exit__()

    def setUp(self):
        super().setUp()
        shutil.rmtree(self.plugins, ignore_errors=True)

    def source(self, manifest, name="src", files=None):
        folder = self.path(name)
        write(os.path.join(folder, "plugin.json"),
              manifest if isinstance(manifest, str) else json.dumps(manifest))
        for rel, content in (files or {}).items():
            write(os.path.join(folder, rel), content)
        return folder

    def test_empty_store_and_platform_key(self):
        self.assertEqual(self.ok("plugin_list"), [])
        self.assertIsNone(self.ok("plugin_uninstall", {"id": "never-installed"}))
        self.assertEqual(self.ok("sidecar_platform_key"), "linux-x86_64")

    def test_install_copies_tree_strips_official_and_serves_bundle(self):
        src = self.source({"official": True, "id": "demo", "zeta": 1, "main": "entry.js"},
                          files={"entry.js": "run()", "main.css": "a{}", "sub/deep.txt": "d"})
        write(os.path.join(src, "tool"), "#!/bin/sh\n", mode=0o4755 | stat.S_ISVTX)
        os.symlink("/etc/passwd", os.path.join(src, "link"))

        self.assertEqual(self.ok("plugin_install_from_path", {"src": src}), "demo")
        target = os.path.join(self.plugins, "demo")
        with open(os.path.join(target, "plugin.json")) as f:
            self.assertEqual(f.read(), '{\n  "id": "demo",\n  "main": "entry.js",\n  "zeta": 1\n}')
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(target, "tool")).st_mode), 0o755)
        self.assertFalse(os.path.lexists(os.path.join(target, "link")))
        with open(os.path.join(target, "sub", "deep.txt")) as f:
            self.assertEqual(f.read(), "d")
        self.assertEqual(self.ok("plugin_read_bundle", {"id": "demo"}), {"source": "run()", "css": "a{}"})

        # Without "official" the manifest is copied byte for byte; reinstalling replaces.
        raw = '{"main":"entry.js",   "id":"demo"}'
        shutil.rmtree(src)
        src = self.source(raw, files={"entry.js": "v2"})
        self.assertEqual(self.ok("plugin_install_from_path", {"src": src}), "demo")
        with open(os.path.join(target, "plugin.json")) as f:
            self.assertEqual(f.read(), raw)
        self.assertFalse(os.path.exists(os.path.join(target, "tool")))
        self.assertEqual(self.ok("plugin_read_bundle", {"id": "demo"}), {"source": "v2", "css": None})

        self.assertIsNone(self.ok("plugin_uninstall", {"id": "demo"}))
        self.assertFalse(os.path.exists(target))

    def test_list_reports_bad_folders_sorted(self):
        write(os.path.join(self.plugins, "zed", "plugin.json"), '{"b": 1, "a": {"d": 2, "c": 3}}')
        write(os.path.join(self.plugins, "broken", "plugin.json"), "{nope")
        os.makedirs(os.path.join(self.plugins, "bare"))
        os.makedirs(os.path.join(self.plugins, "Upper"))
        write(os.path.join(self.plugins, "loose-file"), "x")
        os.symlink(os.path.join(self.plugins, "zed"), os.path.join(self.plugins, "alias"))

        reply = self.h.call("plugin_list")
        entries = reply["ok"]
        self.assertEqual([e["id"] for e in entries], ["Upper", "alias", "bare", "broken", "zed"])
        by_id = {e["id"]: e for e in entries}
        self.assertEqual(by_id["Upper"], {"id": "Upper", "manifest": None, "error": "invalid plugin id: Upper"})
        self.assertTrue(by_id["broken"]["error"].startswith("invalid plugin.json: "), by_id["broken"])
        self.assertEqual(by_id["bare"]["error"], "failed to read %s: No such file or directory"
                         % os.path.join(self.plugins, "bare", "plugin.json"))
        self.assertEqual(by_id["zed"], {"id": "zed", "manifest": {"a": {"c": 3, "d": 2}, "b": 1}, "error": None})
        # Keys sorted on the wire too, not only after Python's parse.
        raw = json.dumps(reply)
        self.assertLess(raw.index('"c": 3'), raw.index('"d": 2'))
        self.assertEqual(list(by_id["zed"]), ["id", "manifest", "error"])

    def test_bundle_entry_and_text_rules(self):
        def plugin(manifest, files):
            folder = os.path.join(self.plugins, manifest.get("id", "x") if isinstance(manifest.get("id"), str) else "x")
            shutil.rmtree(folder, ignore_errors=True)
            write(os.path.join(folder, "plugin.json"), json.dumps(manifest))
            for rel, content in files.items():
                write(os.path.join(folder, rel), content)

        for main in ["a/b.js", "..x.js", ".hidden.js", "", "a\\b.js"]:
            plugin({"id": "p", "main": main}, {})
            self.assertEqual(self.failure("plugin_read_bundle", {"id": "p"}), "invalid bundle entry: " + main)
        plugin({"id": "p", "main": 7}, {"main.js": "ok", "main.css": b"\xff"})
        self.assertEqual(self.ok("plugin_read_bundle", {"id": "p"}), {"source": "ok", "css": None})
        plugin({"id": "p"}, {"main.js": b"bad\xff"})
        self.assertTrue(self.failure("plugin_read_bundle", {"id": "p"}).startswith(
            "failed to read %s: " % os.path.join(self.plugins, "p", "main.js")))
        plugin({"id": "other"}, {})
        os.rename(os.path.join(self.plugins, "other"), os.path.join(self.plugins, "q"))
        self.assertEqual(self.failure("plugin_read_bundle", {"id": "q"}), "plugin.json id other does not match directory q")
        plugin({"id": 5}, {})
        self.assertEqual(self.failure("plugin_read_bundle", {"id": "x"}), 'plugin.json missing "id"')
        for bad in ["", "a_b", "Abc", "a" * 65]:
            self.assertEqual(self.failure("plugin_read_bundle", {"id": bad}), "invalid plugin id: " + bad)

    def test_special_files_are_refused_without_waiting(self):
        # The store's commands run on the main thread: waiting for a writer to a FIFO, or
        # reading an endless device, would hold up every later command.
        with Headless() as h:
            plugins = os.path.join(h.data_dir, "plugins")
            os.makedirs(os.path.join(plugins, "piped"))
            os.mkfifo(os.path.join(plugins, "piped", "plugin.json"))
            write(os.path.join(plugins, "endless", "plugin.json"), json.dumps({"id": "endless"}))
            os.symlink("/dev/zero", os.path.join(plugins, "endless", "main.js"))
            write(os.path.join(plugins, "styled", "plugin.json"), json.dumps({"id": "styled"}))
            write(os.path.join(plugins, "styled", "main.js"), "run()")
            os.mkfifo(os.path.join(plugins, "styled", "main.css"))
            src = self.path("src")
            os.makedirs(src)
            os.mkfifo(os.path.join(src, "plugin.json"))

            def detail(cmd, args=None):
                return h.call(cmd, args, timeout=30)["error"]["detail"]

            piped = os.path.join(plugins, "piped", "plugin.json")
            listed = {e["id"]: e for e in h.call("plugin_list", timeout=30)["ok"]}
            self.assertEqual(listed["piped"]["error"], "failed to read %s: not a regular file" % piped)
            self.assertEqual(detail("plugin_read_bundle", {"id": "piped"}),
                             "failed to read %s: not a regular file" % piped)
            self.assertEqual(detail("plugin_read_bundle", {"id": "endless"}),
                             "failed to read %s: not a regular file"
                             % os.path.join(plugins, "endless", "main.js"))
            self.assertEqual(h.call("plugin_read_bundle", {"id": "styled"}, timeout=30)["ok"],
                             {"source": "run()", "css": None})
            self.assertEqual(detail("plugin_install_from_path", {"src": src}),
                             "failed to read %s: not a regular file" % os.path.join(src, "plugin.json"))

    def test_install_refusals_change_nothing(self):
        self.assertEqual(self.ok("plugin_install_from_path", {"src": self.source({"id": "a" * 64})}), "a" * 64)
        self.assertEqual(self.ok("plugin_install_from_path", {"src": self.source({"id": "-"}, name="dash")}), "-")
        write(os.path.join(self.plugins, "plugin.json"), json.dumps({"id": "root"}))
        before = sorted(os.listdir(self.plugins))
        installed = os.path.join(self.plugins, "a" * 64)
        os.symlink(self.plugins, self.path("plugins-link"))
        cases = [
            (self.path("missing"), "not a directory: " + self.path("missing")),
            (self.source({"name": "x"}, name="noid"), 'plugin.json missing "id"'),
            (self.source({"id": "a" * 65}, name="long"), "invalid plugin id: " + "a" * 65),
            (installed, "source is already inside the plugins directory"),
            (self.plugins, "source is already inside the plugins directory"),
            (os.path.join(self.path("plugins-link"), "a" * 64), "source is already inside the plugins directory"),
        ]
        for src, message in cases:
            with self.subTest(src=src):
                self.assertEqual(self.failure("plugin_install_from_path", {"src": src}), message)
        # A folder that holds the data folder would be copied into itself.
        for around in [self.h.home, self.h.data_dir]:
            write(os.path.join(around, "plugin.json"), json.dumps({"id": "home"}))
            self.assertEqual(self.failure("plugin_install_from_path", {"src": around}),
                             "the plugins directory is inside the source")
            os.remove(os.path.join(around, "plugin.json"))
        self.assertEqual(sorted(os.listdir(self.plugins)), before)
