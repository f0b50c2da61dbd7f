"""ssh_config_parse through ombrel-headless, over configuration files under a temporary HOME,
compared with what OpenSSH's own `ssh -G` makes of the same files."""

import os
import subprocess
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


def entry(alias, aliases, host, start, end, port=None, username=None, identity=None, jump=None,
          skip=None):
    made = {"alias": alias, "aliases": aliases, "host": host, "port": port, "username": username,
            "identityFile": identity, "proxyJump": jump, "lineStart": start, "lineEnd": end}
    if skip:
        made["skipReason"] = skip
    return made


# The line before the first Host and the "Host *" lines at the end apply to every named host,
# each where no earlier line gave the keyword; pattern and Match blocks show their own lines.
EXPECTED = [
    entry("a", ["a", "b"], "h", 3, 8, port=2200, username="nobody-before-host",
          identity="~/.ssh/first", jump="jump1,jump2"),
    entry("unnamed", [], "unnamed", 9, 9),
    entry("my server", ["my server", "other"], "first.example", 10, 13,
          username="nobody-before-host", jump="jump1,jump2"),
    entry("big", ["big"], "joined", 14, 15, username="nobody-before-host", jump="jump1,jump2"),
    entry("quoted-port", ["quoted-port"], "joined", 16, 18, port=22, username="nobody-before-host",
          jump="jump1,jump2"),
    entry("Match host x", [], "matched.example", 19, 21, username="matched", skip="match"),
    entry("*", ["*"], "joined", 22, 25, jump="jump1,jump2"),
    entry("cont1", ["cont1", "cont2"], "joined", 27, 28, port=0, username="nobody-before-host",
          jump="jump1,jump2"),
]


def parse_in_home(files):
    """Replies to ssh_config_parse under a fresh HOME holding `files` (path relative to HOME
    -> text, bytes, or a dict for a directory in its place)."""
    with tempfile.TemporaryDirectory() as home:
        os.mkdir(os.path.join(home, ".ssh"))
        write_files(home, files)
        with Headless(home=home) as h:
            return h.call("ssh_config_parse")


def write_files(home, files):
    for relative, content in files.items():
        path = os.path.join(home, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if isinstance(content, dict):
            os.mkdir(path)
            continue
        with open(path, "wb") as f:
            f.write(content if isinstance(content, bytes) else content.encode())


class SshConfigImportTest(unittest.TestCase):
    def parse_with(self, content):
        """Replies to ssh_config_parse with `content` as ~/.ssh/config (None: no file)."""
        return parse_in_home({} if content is None else {".ssh/config": content})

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

    def test_included_blocks_are_listed_where_their_include_stands(self):
        entries = parse_in_home({
            ".ssh/config": "Host first\n  Include conf.d/*.conf\n  User u\nHost last\n",
            ".ssh/conf.d/b.conf": "Host from-b\n",
            ".ssh/conf.d/a.conf": "\nHost from-a\n  Port 1\n",
            ".ssh/conf.d/skipped.txt": "Host not-included\n",
        })["ok"]
        self.assertEqual([(e["alias"], e["lineStart"], e["lineEnd"]) for e in entries],
                         [("first", 1, 3), ("from-a", 2, 3), ("from-b", 1, 1), ("last", 4, 4)])


# Appended to a copy of the configuration that ssh -G reads: a last "Host *" block gives ssh a
# value for each keyword that no earlier line gave, so that ssh -G shows a sentinel exactly
# where the import should have found nothing (instead of a default such as port 22).
SENTINELS = {"hostname": "sentinel.invalid", "port": "1", "user": "sentinel-user",
             "identityfile": "~/.ssh/sentinel-key", "proxyjump": "sentinel-jump"}
SENTINEL_BLOCK = "\nHost *\n" + "".join("  %s %s\n" % item for item in SENTINELS.items())

# Configurations that ssh accepts, each with files under HOME. No value holds a "%" token,
# and aliases are lower-case, since ssh -G prints host names lower-cased and tokens expanded.
OPENSSH_CASES = {
    "first value wins, across blocks and Host * defaults": {
        ".ssh/config": (
            "Host web*\n"
            "  HostName 10.1.2.3\n"
            "  Port 5522\n"
            "Host web\n"
            "  HostName 10.9.9.9\n"
            "  HostName 10.0.0.2\n"
            "  User deploy\n"
            "  User other\n"
            "Host db web\n"
            "  IdentityFile ~/.ssh/id_db\n"
            "  IdentityFile ~/.ssh/id_second\n"
            "Host *\n"
            "  User fallback\n"
            "  Port 2200\n"
            "Host plain\n"
            "  ProxyJump hop\n"
        ),
    },
    "lines before the first Host, keyword=value, quotes and comments": {
        ".ssh/config": (
            "User=early\n"
            "Port = 2022 # the office's port\n"
            "Host qa\n"
            "  HostName \"qa.example\"\n"
            "  IdentityFile '~/.ssh/id qa'\n"
            "Host qb\n"
            "  HostName=qb#1.example\n"
            "  Port \"2023\"\n"
            "  User late\n"
        ),
    },
    "wildcards and negation": {
        ".ssh/config": (
            "Host *.lan !db.lan\n"
            "  User lanuser\n"
            "Host ?eb.lan\n"
            "  Port 2201\n"
            "Host db.lan\n"
            "  HostName 10.0.0.7\n"
            "Host web.lan\n"
            "  HostName 10.0.0.8\n"
            "Host app.lan\n"
            "  HostName 10.0.0.9\n"
            "Host !app.lan *\n"
            "  Port 2202\n"
        ),
    },
    "includes: globs in byte order, under ~/.ssh, within a Host block": {
        ".ssh/config": (
            "Include conf.d/*\n"
            "Include missing.conf\n"
            "Host inner\n"
            "  Include inner.conf\n"
            "  Port 2303\n"
            "Host outer\n"
            "  HostName outer.example\n"
            "Include ~/extra.conf\n"
        ),
        ".ssh/conf.d/B": "Host fromb\n  HostName b.example\n  Port 2301\n",
        ".ssh/conf.d/a": "Host fromb\n  HostName a.example\n  User auser\nHost froma\n  Port 2300\n",
        ".ssh/inner.conf": "HostName inner.example\nPort 2302\nHost nested\n  User nesteduser\n",
        "extra.conf": "User extrauser\nHost *\n  IdentityFile ~/.ssh/id_extra\n",
    },
    "ProxyJump and ProxyCommand": {
        ".ssh/config": (
            "Host j1\n"
            "  ProxyJump alice@bastion:2222\n"
            "  ProxyJump ignored\n"
            "Host j2\n"
            "  ProxyCommand nc %h %p\n"
            "  ProxyJump notused\n"
            "Host j3\n"
            "  ProxyJump none\n"
            "Host j4\n"
            "  ProxyJump = hop1,u@hop2:2022 # two hops\n"
            "Host j5\n"
            "  User plain\n"
            "Host j*\n"
            "  ProxyJump fallback\n"
        ),
    },
    "Match blocks that apply to none of the hosts": {
        ".ssh/config": (
            "Host m1\n"
            "  HostName m1.example\n"
            "Match host nomatch.invalid\n"
            "  User matched\n"
            "  Port 2400\n"
            "Host m2\n"
            "  Port 2401\n"
        ),
    },
}


def ssh_g(home, config, alias):
    """What `ssh -G -F config` makes of `alias`: keyword -> its first value."""
    done = subprocess.run(["ssh", "-G", "-F", config, "--", alias],
                          env={"HOME": home, "PATH": os.environ.get("PATH", "/usr/bin:/bin")},
                          capture_output=True, text=True, timeout=30)
    if done.returncode != 0:
        raise AssertionError("ssh -G %s failed: %s" % (alias, done.stderr))
    seen = {}
    for line in done.stdout.splitlines():
        keyword, _, value = line.partition(" ")
        seen.setdefault(keyword, value)
    return seen


def as_ssh_shows(e):
    """An entry in ssh -G's terms: a value that was not found is the sentinel."""
    jump = e["proxyJump"]
    return {
        "hostname": e["host"].lower() if e["host"] != e["alias"] else SENTINELS["hostname"],
        "port": str(e["port"]) if e["port"] is not None else SENTINELS["port"],
        "user": e["username"] if e["username"] is not None else SENTINELS["user"],
        "identityfile": e["identityFile"] if e["identityFile"] is not None else SENTINELS["identityfile"],
        # "none" and a ProxyCommand (which the import does not read) both mean no jump.
        "proxyjump": None if jump == "none" else jump if jump is not None else SENTINELS["proxyjump"],
    }


class MatchesOpenSshTest(unittest.TestCase):
    """Every named host the import lists carries what ssh itself uses for it."""

    def test_entries_match_ssh_g(self):
        for name, files in OPENSSH_CASES.items():
            with self.subTest(name), tempfile.TemporaryDirectory() as home:
                write_files(home, files)
                probe = os.path.join(home, ".ssh", "config-with-sentinels")
                write_files(home, {probe: files[".ssh/config"] + SENTINEL_BLOCK})
                with Headless(home=home) as h:
                    entries = h.call("ssh_config_parse")["ok"]
                named = [e for e in entries if "skipReason" not in e and not set("*?!") & set(e["alias"])]
                self.assertGreater(len(named), 1)
                for e in named:
                    theirs = {k: v for k, v in ssh_g(home, probe, e["alias"]).items() if k in SENTINELS}
                    if e["host"] == e["alias"] and theirs["hostname"] == e["alias"]:
                        theirs["hostname"] = SENTINELS["hostname"]  # a HostName equal to the alias
                    if "proxyjump" not in theirs:
                        theirs["proxyjump"] = None
                    ours = as_ssh_shows(e)
                    if ours["proxyjump"] == SENTINELS["proxyjump"] and theirs["proxyjump"] is None:
                        ours["proxyjump"] = None  # a ProxyCommand came first
                    self.assertEqual(ours, theirs, "%s: %s" % (name, e["alias"]))


if __name__ == "__main__":
    unittest.main()
