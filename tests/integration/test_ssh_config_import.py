"""ssh_config_parse through ombrel-headless, over configuration files under a temporary HOME."""

import os
import tempfile
import unittest

from headless import Headless

CONFIG = (
    "# leading comment\n"
    "User nobody-before-host\n"
    "Host a b\n"
    "  HostName h\n"
    "  Port 2200\r\n"
    "  User u\n"
    "  IdentityFile ~/.ssh/first\n"
    "  IdentityFile ~/.ssh/second\n"
    "Host\n"
    'Host "my server" other\n'
    "  HostName first.example\n"
    '  HostName "last.example"  # trailing comment\n'
    "  Port abc\n"
    "Host big\n"
    "  Port 70000\n"
    "Host quoted-port\n"
    '  Port "22"\n'
    "  LocalForward 8080 localhost:80\n"
    "Match host x\n"
    "  User matched\n"
    "  HostName matched.example\n"
    "Host *\n"
    "  ProxyJump jump1,jump2\n"
    "  ProxyJump ignored\n"
    "  HostName=joined\n"
    "Host cont1 \\\n"
    "    cont2\n"
    "  Port +0\n"
)


def entry(alias, aliases, host, start, end, port=None, username=None, identity=None, jump=None):
    return {"alias": alias, "aliases": aliases, "host": host, "port": port, "username": username,
            "identityFile": identity, "proxyJump": jump, "lineStart": start, "lineEnd": end}


EXPECTED = [
    entry("a", ["a", "b"], "h", 3, 8, port=2200, username="u", identity="~/.ssh/first"),
    entry("unnamed", [], "unnamed", 9, 9),
    entry("my server", ["my server", "other"], "last.example", 10, 13),
    entry("big", ["big"], "big", 14, 15),
    entry("quoted-port", ["quoted-port"], "quoted-port", 16, 18),
    entry("*", ["*"], "*", 22, 25, jump="jump1,jump2"),
    entry("cont1", ["cont1", "cont2"], "cont1", 27, 28, port=0),
]


class SshConfigImportTest(unittest.TestCase):
    def parse_with(self, content):
        """Replies to ssh_config_parse with `content` as ~/.ssh/config (None: no file; a
        dict: a directory in its place)."""
        with tempfile.TemporaryDirectory() as home:
            ssh_dir = os.path.join(home, ".ssh")
            os.mkdir(ssh_dir)
            path = os.path.join(ssh_dir, "config")
            if isinstance(content, dict):
                os.mkdir(path)
            elif content is not None:
                with open(path, "wb") as f:
                    f.write(content if isinstance(content, bytes) else content.encode())
            with Headless(home=home) as h:
                return h.call("ssh_config_parse")

    def test_blocks_and_their_keywords(self):
        self.assertEqual(self.parse_with(CONFIG)["ok"], EXPECTED)

    def test_continued_host_line_equals_the_joined_line(self):
        joined = self.parse_with("Host one two\n  User x\n")["ok"]
        continued = self.parse_with("Host one \\\n two\n  User x\n")["ok"]
        for e in joined + continued:
            del e["lineStart"], e["lineEnd"]
        self.assertEqual(joined, continued)

    def test_missing_and_unreadable_files(self):
        self.assertEqual(self.parse_with(None)["ok"], [])
        self.assertEqual(self.parse_with(b"Host \xff\n")["error"]["code"], "ssh_config.read_failed")
        self.assertEqual(self.parse_with({})["error"]["code"], "ssh_config.read_failed")


if __name__ == "__main__":
    unittest.main()
