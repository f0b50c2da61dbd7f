import os
import stat
import unittest

from headless import Headless


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


class FileModesTest(unittest.TestCase):
    # With a umask of 0 every file and folder would be open to all unless the core sets the
    # mode itself.
    def test_the_core_keeps_its_files_private_whatever_the_umask(self):
        old = os.umask(0)
        try:
            h = Headless()
        finally:
            os.umask(old)
        with h:
            self.assertEqual(h.call("store_write", {"json": '{"a": 1}'})["ok"], None)
            recording = os.path.join(h.home, "recordings", "r.cast")
            self.assertIn("ok", h.call("recorder_start", {"backendId": "x", "kind": "pty", "format": "cast",
                                                           "path": recording}))
            self.assertEqual(mode(os.path.join(h.home, "data")), 0o700)
            self.assertEqual(mode(h.data_dir), 0o700)
            self.assertEqual(mode(os.path.join(h.data_dir, "config.json")), 0o600)
            self.assertEqual(mode(recording), 0o600)


if __name__ == "__main__":
    unittest.main()
