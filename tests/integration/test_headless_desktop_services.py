"""What the headless driver, which has no window system, does with the desktop's services:
the clipboard commands fail with a message saying why, and the tray commands keep their
lists without an icon to show them on."""

import unittest

from headless import Headless

NO_CLIPBOARD = {"code": "error.fallback", "detail": "no clipboard: this process has no window system"}


class HeadlessDesktopServicesTest(unittest.TestCase):
    def test_clipboard_commands_say_there_is_no_clipboard(self):
        with Headless() as h:
            self.assertEqual(h.call("write_clipboard_text", {"text": "中文"})["error"], NO_CLIPBOARD)
            self.assertEqual(h.call("read_clipboard_text")["error"], NO_CLIPBOARD)

    def test_tray_commands_succeed_without_an_icon(self):
        with Headless() as h:
            self.assertIsNone(h.call("tray_set_hosts", {"hosts": [{"id": "h1", "label": "web"}]})["ok"])
            self.assertIsNone(h.call("tray_set_plugin_items", {"items": [["logs", "Logs"]]})["ok"])
            self.assertIn("`label`: missing", h.call("tray_set_hosts", {"hosts": [{"id": "h1"}]})["error"])


if __name__ == "__main__":
    unittest.main()
