import os
import subprocess
import tempfile
import unittest

from headless import Headless


def public_key_line(folder, name):
    """ "<type> <base64>" of a fresh ed25519 key."""
    path = os.path.join(folder, name)
    subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", path], check=True)
    with open(path + ".pub") as f:
        return " ".join(f.read().split()[:2])


class KnownHostsCommandsTest(unittest.TestCase):
    # A byte that is not UTF-8 anywhere in the file must leave the list usable: its line is
    # not listed, and rewriting the file keeps it byte for byte.
    def test_a_line_that_is_not_utf8_neither_blocks_nor_is_lost(self):
        with tempfile.TemporaryDirectory() as keys, Headless() as h:
            a = public_key_line(keys, "a")
            b = public_key_line(keys, "b")
            bad = ("caf\xe9 " + a + " \xff").encode("latin-1") + b"\n"
            os.makedirs(h.data_dir)
            path = os.path.join(h.data_dir, "known_hosts")
            with open(path, "wb") as f:
                f.write(bad + ("h %s\n[g]:2222 %s\n" % (a, b)).encode())

            listed = h.call("known_hosts_list")["ok"]
            self.assertEqual([(e["host"], e["port"]) for e in listed], [("h", 22), ("g", 2222)])
            self.assertEqual(h.call("known_hosts_remove", {"entryId": listed[0]["id"]}), {"id": 2, "ok": None})
            with open(path, "rb") as f:
                self.assertEqual(f.read(), bad + ("[g]:2222 %s\n" % b).encode())
            self.assertEqual(h.call("known_hosts_clear"), {"id": 3, "ok": None})
            with open(path, "rb") as f:
                self.assertEqual(f.read(), bad)
            self.assertEqual(h.call("known_hosts_list"), {"id": 4, "ok": []})


if __name__ == "__main__":
    unittest.main()
