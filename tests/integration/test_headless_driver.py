import json
import os
import shutil
import tempfile
import unittest

from headless import Headless


class FramingTest(unittest.TestCase):
    def test_unknown_names_and_bad_lines(self):
        with Headless() as h:
            self.assertEqual(h.call("no_such_command"), {"id": 1, "error": "command no_such_command not found"})
            self.assertEqual(h.call("store_Read")["error"], "command store_Read not found")
            for bad in ["not json", "[1,2]", '{"id": 5}', '{"id": 6, "cmd": 7}']:
                h.send_line(bad)
                line = h.next_line()
                self.assertIsNone(line["id"], bad)
                self.assertTrue(line["error"].startswith("bad request: "), line)
            # The driver goes on after a bad line.
            self.assertEqual(h.call("store_read"), {"id": 3, "ok": "{}"})

    def test_deeply_nested_lines_are_refused_before_they_are_read(self):
        # Deep enough to overflow the stack of a recursive copy or serialisation.
        deep = "[" * 200000 + "]" * 200000
        with Headless() as h:
            for line in ['{"id": %s, "cmd": "store_read"}' % deep,
                         '{"id": 1, "cmd": "connections_initialize", "args": {"config": %s}}' % deep]:
                h.send_line(line)
                self.assertEqual(h.next_line(), {"id": None, "error": "bad request: nested deeper than 512 levels"})
            nested = "[" * 510 + "]" * 510  # in the request and its arguments: 512 levels
            reply = h.call("connections_initialize", {"config": json.loads(nested)})
            # Read and run: a document without hosts makes no entries.
            self.assertEqual(reply["ok"]["connections"], [])
            status, _ = h.close()
            self.assertEqual(status, 0)

    def test_requests_over_the_member_and_size_limits_are_refused_before_they_are_read(self):
        # Parsed, 100,000 members of one object took many seconds: refused, it answers at once.
        members = ",".join('"k%d": %d' % (i, i) for i in range(100000))
        with Headless() as h:
            h.send_line('{"id": 1, "cmd": "store_read", "args": {%s}}' % members)
            self.assertEqual(h.next_line(), {"id": None, "error": "bad request: more than 65536 object members"})
            # A line longer than 64 MiB is skipped to its end, not collected.
            h.send_line('{"id": 2, "cmd": "store_write", "args": {"json": "%s"}}' % ("x" * (64 << 20)))
            self.assertEqual(h.next_line(), {"id": None, "error": "bad request: larger than 64 MiB"})
            # Members inside a string are text: the whole settings document fits in store_write.
            document = "{%s}" % members
            self.assertEqual(h.call("store_write", {"json": document}), {"id": 1, "ok": None})
            self.assertEqual(h.call("store_read")["ok"], document)
            status, _ = h.close()
            self.assertEqual(status, 0)

    def test_argument_errors_are_plain_strings_naming_key_and_command(self):
        with Headless() as h:
            reply = h.call("pty_resize", {"ptyId": "p", "cols": 65536, "rows": 24})
            self.assertEqual(
                reply["error"],
                "invalid argument `cols` for command `pty_resize`: expected an integer from 0 to 65535, got 65536")
            reply = h.call("pty_resize", {"ptyId": "p", "cols": 65535, "rows": 24})
            self.assertEqual(reply["error"], {"code": "error.fallback", "detail": "pty not found: p"})

    def test_a_slow_task_answers_after_a_later_inline_command(self):
        with Headless("--test-commands") as h:
            slow = h.send("test_sleep", {"ms": 500})
            quick = h.send("store_read")
            first, second = h.next_line(), h.next_line()
            self.assertEqual(first, {"id": quick, "ok": "{}"})
            self.assertEqual(second, {"id": slow, "ok": 500})

    def test_input_end_waits_for_owed_replies_and_exits_zero(self):
        with Headless("--test-commands") as h:
            request = h.send("test_sleep", {"ms": 300})
            status, rest = h.close()
            self.assertEqual(status, 0)
            self.assertEqual(rest, [{"id": request, "ok": 300}])
            self.assertEqual(h.stderr_text(), b"")

    def test_events_are_lines_and_refused_names_are_dropped(self):
        with Headless("--test-commands") as h:
            h.send("test_emit", {"name": "transfer://a-1/progress", "payload": {"done": 1}})
            self.assertEqual(h.next_line(), {"event": "transfer://a-1/progress", "payload": {"done": 1}})
            self.assertEqual(h.next_line(), {"id": 1, "ok": True})
            self.assertEqual(h.call("test_emit", {"name": "transfer://a b", "payload": 1}), {"id": 2, "ok": False})


class StoreTest(unittest.TestCase):
    def test_write_then_read_returns_the_text_byte_for_byte(self):
        texts = ['{\n  "z": 1,\t"a" : [ ]\n}\n', "", '"设置 \u2028 end"']
        with Headless() as h:
            for text in texts:
                self.assertEqual(h.call("store_write", {"json": text})["ok"], None)
                self.assertEqual(h.call("store_read")["ok"], text)
                with open(os.path.join(h.data_dir, "config.json"), "rb") as f:
                    self.assertEqual(f.read(), text.encode("utf-8"))

    def test_text_the_next_start_could_not_load_is_refused_and_the_document_kept(self):
        home = tempfile.mkdtemp(prefix="ombrel-store-")
        self.addCleanup(shutil.rmtree, home, True)
        with Headless(home=home) as h:
            self.assertEqual(h.call("store_write", {"json": '{"hosts": 1}'})["ok"], None)
            for text, reason in (("[" * 600 + "]" * 600, "nested deeper than 512 levels"),
                                 ("{not json", "not valid JSON")):
                self.assertEqual(h.call("store_write", {"json": text})["error"],
                                 {"code": "error.fallback",
                                  "detail": "settings document refused: " + reason})
        with Headless(home=home) as again:
            self.assertEqual(again.call("store_read")["ok"], '{"hosts": 1}')

    def test_a_directory_named_config_json_fails_the_rename_and_leaves_no_temporary(self):
        with Headless() as h:
            blocker = os.path.join(h.data_dir, "config.json", "occupied")
            os.makedirs(blocker)
            reply = h.call("store_write", {"json": "{}"})
            error = reply["error"]
            self.assertEqual(error["code"], "error.fallback")
            tmp = os.path.join(h.data_dir, "config.json.tmp")
            prefix = "failed to rename %s -> %s: " % (tmp, os.path.join(h.data_dir, "config.json"))
            self.assertTrue(error["detail"].startswith(prefix), error)
            self.assertFalse(os.path.exists(tmp))
            self.assertTrue(os.path.isdir(blocker))


if __name__ == "__main__":
    unittest.main()
