"""Editor and preview file access through ombrel-headless: the scratch folder, the size
limits at exactly the limit and one byte past it, text that is not UTF-8, the atomic save,
stat and remove, the default application, and external editors with their exit events."""

import base64
import os
import re
import stat
import tempfile
import time
import unittest

from headless import Headless
from local_folder_case import LocalFolderCase

EDITOR = """#!/bin/sh
printf '%%s\\n' "$@" > "%(out)s"
%(ending)s
"""


def os_error(number):
    return "%s (os error %d)" % (os.strerror(number), number)


class EditorFiles(LocalFolderCase):
    folder_prefix = "ombrel-editor-"

    @classmethod
    def setUpClass(cls):
        cls.bin = tempfile.TemporaryDirectory(prefix="ombrel-bin-")
        cls.opened = os.path.join(cls.bin.name, "opened")
        fake_opener = os.path.join(cls.bin.name, "xdg-open")
        with open(fake_opener, "w") as f:
            f.write("#!/bin/sh\nprintf '%%s\\n' \"$@\" > %s\n" % cls.opened)
        os.chmod(fake_opener, 0o755)
        cls.h = Headless(env={"PATH": cls.bin.name + ":" + os.environ["PATH"]})

    @classmethod
    def tearDownClass(cls):
        cls.h.__exit__()
        cls.bin.cleanup()

    def test_scratch_folder(self):
        folder = self.ok("editor_temp_dir")
        self.assertEqual(folder, os.path.join(self.h.data_dir, "editor-scratch"))
        self.assertTrue(os.path.isdir(folder))

    def test_reads_at_and_past_the_limit(self):
        data = self.path("data.txt")
        with open(data, "w") as f:
            f.write("0123456789")
        self.assertEqual(self.ok("editor_local_read_text", {"path": data, "maxBytes": 10}),
                         "0123456789")
        self.assertEqual(self.ok("editor_local_read_bytes", {"path": data, "maxBytes": 10}),
                         base64.b64encode(b"0123456789").decode())
        for cmd, reader in (("editor_local_read_text", "built-in editor"),
                            ("editor_local_read_bytes", "preview")):
            self.assertEqual(self.failure(cmd, {"path": data, "maxBytes": 9}),
                             "file too large for %s: 10 bytes (limit 9)" % reader)
            self.assertEqual(self.failure(cmd, {"path": self.path("gone"), "maxBytes": 9}),
                             "stat %s failed: %s" % (self.path("gone"), os_error(2)))

        cases = [(b"ab\xffcd", "invalid utf-8 sequence of 1 bytes from index 2"),
                 (b"ok\xe2\x82", "incomplete utf-8 byte sequence from index 2"),
                 (b"x\xe2\x82z", "invalid utf-8 sequence of 2 bytes from index 1"),
                 (b"\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 0")]
        for raw, why in cases:
            with open(data, "wb") as f:
                f.write(raw)
            self.assertEqual(self.failure("editor_local_read_text", {"path": data, "maxBytes": 99}),
                             "%s is not valid UTF-8 text: %s" % (data, why))
            self.assertEqual(self.ok("editor_local_read_bytes", {"path": data, "maxBytes": 99}),
                             base64.b64encode(raw).decode())

    def test_preview_reads_are_raw_bytes_capped_at_16_mib_and_admits(self):
        data = self.path("image.bin")
        raw = bytes(range(256)) * 4
        with open(data, "wb") as f:
            f.write(raw)
        read = lambda path, limit: self.ok("preview_local_read_bytes",
                                           {"path": path, "maxBytes": limit})
        self.assertEqual(base64.b64decode(read(data, len(raw))["base64"]), raw)
        empty = self.path("empty")
        open(empty, "wb").close()
        self.assertEqual(read(empty, 0), {"base64": ""})
        self.assertEqual(self.failure("preview_local_read_bytes", {"path": data, "maxBytes": 1023}),
                         "file too large for preview: 1024 bytes (limit 1023)")
        self.assertEqual(self.failure("preview_local_read_bytes",
                                      {"path": self.path("gone"), "maxBytes": 9}),
                         "read %s failed: %s" % (self.path("gone"), os_error(2)))
        # Whatever the caller asks, a preview stops at 16 MiB.
        big = self.path("big.bin")
        with open(big, "wb") as f:
            f.truncate(16 * 1024 * 1024 + 1)
        self.assertEqual(self.failure("preview_local_read_bytes", {"path": big, "maxBytes": 2**40}),
                         "file too large for preview: 16777217 bytes (limit 16777216)")
        self.assertIsNone(self.ok("preview_local_admit", {"path": data}))
        self.assertEqual(self.failure("preview_local_admit", {"path": self.root}),
                         "%s is not a regular file" % self.root)

    def test_atomic_save_stat_and_remove(self):
        target = self.path("note.txt")
        with open(target, "w") as f:
            f.write("old content that is longer")
        self.assertIsNone(self.ok("editor_local_write_text",
                                  {"path": target, "content": "n\u00e9w"}))
        with open(target, "rb") as f:
            self.assertEqual(f.read(), "n\u00e9w".encode())
        self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o600)
        self.assertEqual(os.listdir(self.root), ["note.txt"])

        missing_folder = self.path("nowhere", "x.txt")
        self.assertRegex(
            self.failure("editor_local_write_text", {"path": missing_folder, "content": ""}),
            "^%s at path \"%s/\\.tmp[A-Za-z0-9]{6}\"$" % (re.escape(os_error(2)),
                                                         re.escape(self.path("nowhere"))))
        self.assertEqual(self.failure("editor_local_write_text", {"path": "name", "content": ""}),
                         "scratch file has no parent")
        os.mkdir(self.path("folder"))
        self.assertTrue(self.failure("editor_local_write_text",
                                     {"path": self.path("folder"), "content": "x"})
                        .startswith("save %s failed: " % self.path("folder")))
        self.assertEqual(sorted(os.listdir(self.root)), ["folder", "note.txt"])

        info = os.stat(target)
        self.assertEqual(self.ok("editor_local_stat", {"path": target}), {
            "revision": "%d:%d" % (info.st_size, info.st_mtime_ns), "size": info.st_size,
            "modified": int(info.st_mtime), "isDir": False})
        folder = self.ok("editor_local_stat", {"path": self.path("folder")})
        self.assertTrue(folder["isDir"])
        self.assertEqual(folder["revision"], "%d:%d" % (os.stat(self.path("folder")).st_size,
                                                        os.stat(self.path("folder")).st_mtime_ns))

        self.assertIsNone(self.ok("editor_local_remove", {"path": target}))
        self.assertFalse(os.path.exists(target))
        self.assertIsNone(self.ok("editor_local_remove", {"path": target}))
        self.assertEqual(self.failure("editor_local_remove", {"path": self.path("folder")}),
                         "remove %s failed: %s" % (self.path("folder"), os_error(21)))

    def test_open_with_the_default_application(self):
        spaced = self.path("a file.txt")
        open(spaced, "w").close()
        self.assertIsNone(self.ok("editor_open_external", {"path": spaced}))
        deadline = time.monotonic() + 10
        while not os.path.exists(self.opened) and time.monotonic() < deadline:
            time.sleep(0.05)
        with open(self.opened) as f:
            self.assertEqual(f.read(), "file://%s\n" % spaced.replace(" ", "%20"))
        self.assertEqual(self.failure("editor_open_external", {"path": self.path("gone")}),
                         "open_path failed: " + os_error(2))

    def editor(self, ending):
        script = self.path("editor-%d.sh" % len(os.listdir(self.root)))
        out = script + ".args"
        with open(script, "w") as f:
            f.write(EDITOR % {"out": out, "ending": ending})
        os.chmod(script, 0o755)
        return script, out

    def open_and_exit(self, command, path):
        """editor_open_with's id and its exit event's payload. The editor may end, and its
        exit event come, before the reply that names it."""
        request = self.h.send("editor_open_with", {"command": command, "path": path})
        reply, exits = None, {}
        while reply is None or "editor://%s/exit" % reply.get("ok") not in exits:
            line = self.h.next_line(20)
            if line.get("id") == request and "event" not in line:
                reply = line
                self.assertIn("ok", reply)
            elif line.get("event", "").startswith("editor://"):
                exits[line["event"]] = line["payload"]
        return reply["ok"], exits["editor://%s/exit" % reply["ok"]]

    def test_external_editors(self):
        spaced = self.path("a b.txt")
        zero, zero_args = self.editor("exit 0")
        one, one_args = self.editor("exit 1")
        killed, _ = self.editor("kill -9 $$")
        runs = [
            (zero + " --wait", ["--wait", spaced], zero_args,
             {"success": True, "code": 0, "error": None}),
            ("%s -a 'My Editor' {path} --line={path}:1" % one,
             ["-a", "My Editor", spaced, "--line=%s:1" % spaced], one_args,
             {"success": False, "code": 1, "error": "editor exited with status 1"}),
            (killed, None, None,
             {"success": False, "code": None, "error": "editor exited with status -1"}),
        ]
        ids = []
        for command, argv, argv_file, payload in runs:
            editor_id, exit_payload = self.open_and_exit(command, spaced)
            ids.append(editor_id)
            self.assertEqual(exit_payload, payload)
            if argv is not None:
                with open(argv_file) as f:
                    self.assertEqual(f.read().splitlines(), argv)
        numbers = [int(i[len("editor-"):]) for i in ids]
        self.assertTrue(all(i.startswith("editor-") for i in ids), ids)
        self.assertEqual(numbers, list(range(numbers[0], numbers[0] + 3)))

        for command, message in (
                ("vim 'unclosed", "invalid editor command: missing closing quote"),
                ("   ", "editor command is empty"),
                (self.path("no-such-editor"),
                 "spawn editor %s failed: %s" % (self.path("no-such-editor"), os_error(2)))):
            self.assertEqual(self.failure("editor_open_with", {"command": command, "path": "x"}),
                             message)


class FirstEditor(unittest.TestCase):
    def test_the_first_editor_of_a_process_is_editor_0(self):
        with Headless() as h:
            reply = h.call("editor_open_with", {"command": "true", "path": "x"})
            self.assertEqual(reply, {"id": reply["id"], "ok": "editor-0"})


if __name__ == "__main__":
    unittest.main()
