"""Start-up of the desktop application where no window can be opened."""

import os
import subprocess
import tempfile
import unittest

BINARY = os.path.join(os.environ.get("OMBREL_BUILD_DIR", "../../build"), "ombrel")


def run_without_display(*args):
    with tempfile.TemporaryDirectory() as home:
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"), XDG_STATE_HOME=os.path.join(home, "state"),
                   XDG_RUNTIME_DIR=home)
        return subprocess.run([BINARY, *args], env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=60)


class NoDisplayTest(unittest.TestCase):
    def test_fails_with_one_clear_line(self):
        result = run_without_display()
        self.assertEqual(result.returncode, 1, result.stderr)  # a status, not a signal
        self.assertEqual(result.stderr, "ombrel: cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?)\n")
        self.assertEqual(result.stdout, "")

    def test_unknown_options_are_refused(self):
        result = run_without_display("--bogus")
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stderr, "usage: ombrel [--automation] [--test-commands]\n")


if __name__ == "__main__":
    unittest.main()
