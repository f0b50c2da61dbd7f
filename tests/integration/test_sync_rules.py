"""The sync-rule commands through ombrel-headless: saving, listing, validation texts in
their order, the rule limit, baselines kept or cleared by an edit, scans, the remote-watch
switch, deletes, and the journal file they leave (compact, 0600, rewritten on each
change); a journal that cannot be loaded locks every listing and write out."""

import json
import os
import stat
import tempfile
import unittest

from headless import Headless

INVALID = ("invalid sync rule; use absolute non-root directories and a 2\u20133600 second "
           "interval")
OVERLAP = "enabled sync rules cannot use overlapping roots"


def rule(rule_id, **overrides):
    value = {"id": rule_id, "name": "Docs", "hostId": "h1", "hostName": "web 1",
             "localPath": "/home/me/" + rule_id, "remotePath": "/srv/" + rule_id,
             "mode": "both", "excludes": [], "intervalSeconds": 60, "enabled": True,
             "propagateDeletes": False, "conflictPolicy": "manual"}
    value.update(overrides)
    return value


def fallback(detail):
    return {"error": {"code": "error.fallback", "detail": detail}}


OK = {"ok": None}


class SyncRulesTest(unittest.TestCase):
    def start(self, journal_text=None):
        home = tempfile.TemporaryDirectory(prefix="ombrel-rules-")
        self.addCleanup(home.cleanup)
        self.journal = os.path.join(home.name, "data", "cn.brightfen.ombrel", "sync-rules.json")
        if journal_text is not None:
            os.makedirs(os.path.dirname(self.journal))
            with open(self.journal, "w", encoding="utf-8") as f:
                f.write(journal_text)
        self.stderr_path = os.path.join(home.name, "stderr.txt")
        self.h = Headless("--test-commands", "--host-monitor=off", home=home.name, stderr_path=self.stderr_path)
        self.addCleanup(self.h.__exit__, None, None, None)

    def call(self, cmd, args=None):
        reply = self.h.call(cmd, args)
        reply.pop("id")
        return reply

    def stored(self):
        with open(self.journal, "rb") as f:
            text = f.read()
        return text, json.loads(text)

    def test_commands_answer_each_case_with_its_text(self):
        self.start()
        cases = [
            ("new enabled rule", "sync_rule_save", {"rule": rule("docs")}, OK),
            ("new disabled rule", "sync_rule_save", {"rule": rule("off", enabled=False)}, OK),
            ("interval 1", "sync_rule_save", {"rule": rule("x", intervalSeconds=1)}, fallback(INVALID)),
            ("interval 3601", "sync_rule_save", {"rule": rule("x", intervalSeconds=3601)}, fallback(INVALID)),
            ("interval 2", "sync_rule_save", {"rule": rule("two", intervalSeconds=2, enabled=False)}, OK),
            ("local root", "sync_rule_save", {"rule": rule("x", localPath="/")}, fallback(INVALID)),
            ("local relative", "sync_rule_save", {"rule": rule("x", localPath="relative/path")}, fallback(INVALID)),
            ("local parent step", "sync_rule_save", {"rule": rule("x", localPath="/a/../b")}, fallback(INVALID)),
            ("local dot is read past", "sync_rule_save", {"rule": rule("dot", localPath="/a/./b")}, OK),
            ("remote root", "sync_rule_save", {"rule": rule("x", remotePath="/")}, fallback(INVALID)),
            ("remote double root", "sync_rule_save", {"rule": rule("x", remotePath="//")}, fallback(INVALID)),
            ("remote parent step", "sync_rule_save", {"rule": rule("x", remotePath="/a/../b")}, fallback(INVALID)),
            ("remote dot", "sync_rule_save", {"rule": rule("x", remotePath="/a/./b")}, fallback(INVALID)),
            ("empty host", "sync_rule_save", {"rule": rule("x", hostId="")}, fallback(INVALID)),
            ("blank name", "sync_rule_save", {"rule": rule("x", name=" \t")}, fallback(INVALID)),
            ("ideographic blank name", "sync_rule_save", {"rule": rule("x", name="\u3000\u00a0 ")},
             fallback(INVALID)),
            ("long id", "sync_rule_save", {"rule": rule("x" * 129)}, fallback(INVALID)),
            ("unknown mode", "sync_rule_save", {"rule": rule("x", mode="mirror")}, fallback(INVALID)),
            ("unknown policy", "sync_rule_save", {"rule": rule("x", conflictPolicy="newest")}, fallback(INVALID)),
            ("201 exclusions", "sync_rule_save", {"rule": rule("x", excludes=["a"] * 201)}, fallback(INVALID)),
            ("invalid before overlap", "sync_rule_save",
             {"rule": rule("x", localPath="/home/me/docs", intervalSeconds=0)}, fallback(INVALID)),
            ("remote inside on one host", "sync_rule_save",
             {"rule": rule("app", remotePath="/srv/docs/app")}, fallback(OVERLAP)),
            ("remote inside on another host", "sync_rule_save",
             {"rule": rule("app", remotePath="/srv/docs/app", hostId="h2")}, OK),
            ("local root overlaps across hosts", "sync_rule_save",
             {"rule": rule("x", localPath="/home/me//docs/", hostId="h3")}, fallback(OVERLAP)),
            ("overlap with a disabled rule", "sync_rule_save",
             {"rule": rule("x", localPath="/home/me/off/x", remotePath="/srv/x")}, OK),
            ("overlap before exclusions", "sync_rule_save",
             {"rule": rule("y", remotePath="/srv/docs", excludes=["[z-a]"])}, fallback(OVERLAP)),
            ("exclusion line", "sync_rule_save", {"rule": rule("y", excludes=["ok", "[z-a]"])},
             {"error": {"code": "sftp.sync_invalid_exclusion", "detail": "[z-a]"}}),
            ("scan a disabled rule", "sync_rule_scan", {"ruleId": "off"},
             fallback("enable the rule before scanning")),
            ("scan a missing rule", "sync_rule_scan", {"ruleId": "nope"},
             fallback("enable the rule before scanning")),
            ("scan an enabled rule", "sync_rule_scan", {"ruleId": "docs"}, OK),
            ("read the watch switch", "sync_remote_watch", {}, {"ok": True}),
            ("null only reads", "sync_remote_watch", {"enabled": None}, {"ok": True}),
            ("turn watching off", "sync_remote_watch", {"enabled": False}, {"ok": False}),
            ("read it again", "sync_remote_watch", {}, {"ok": False}),
            ("delete a missing rule", "sync_rule_delete", {"ruleId": "nope"}, OK),
        ]
        for name, cmd, args, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.call(cmd, args), expected)

        listed = self.call("sync_rules_list")["ok"]
        self.assertEqual([row["rule"]["id"] for row in listed], ["app", "docs", "dot", "off", "two", "x"])
        rows = {row["rule"]["id"]: row for row in listed}
        self.assertEqual(rows["docs"], {"rule": rule("docs"), "status": "waiting", "lastRun": None,
                                        "results": [], "error": None, "remoteWatch": None})
        self.assertEqual(list(rows["docs"]["rule"]), list(rule("docs")), "key order")
        self.assertEqual(rows["off"]["status"], "paused")

        text, journal = self.stored()
        self.assertEqual(stat.S_IMODE(os.stat(self.journal).st_mode), 0o600)
        self.assertFalse(text.endswith(b"\n"))
        self.assertNotIn(b" ", text.replace(b"web 1", b""), "compact")
        self.assertEqual(list(journal), ["version", "records", "remote_watch_disabled"])
        self.assertTrue(journal["remote_watch_disabled"])
        self.assertEqual([r["rule"]["id"] for r in journal["records"]], [r["rule"]["id"] for r in listed])
        self.assertTrue(all(r["baseline"] == {} for r in journal["records"]))

        # Calls that change nothing do not write.
        os.remove(self.journal)
        self.assertEqual(self.call("sync_remote_watch", {"enabled": False}), {"ok": False})
        self.assertEqual(self.call("sync_rule_scan", {"ruleId": "docs"}), OK)
        self.assertFalse(os.path.exists(self.journal))
        self.assertEqual(self.call("sync_rule_delete", {"ruleId": "docs"}), OK)
        self.assertEqual([r["rule"]["id"] for r in self.stored()[1]["records"]], ["app", "dot", "off", "two", "x"])

    def test_at_most_100_rules_and_each_can_still_be_edited(self):
        self.start()
        for i in range(100):
            reply = self.call("sync_rule_save", {"rule": rule("r%03d" % i, enabled=False)})
            self.assertEqual(reply, OK, i)
        self.assertEqual(self.call("sync_rule_save", {"rule": rule("r100", enabled=False)}),
                         fallback("at most 100 sync rules are supported"))
        self.assertEqual(self.call("sync_rule_save", {"rule": rule("r042", name="Edited", enabled=False)}), OK)
        self.assertEqual(len(self.call("sync_rules_list")["ok"]), 100)

    def test_an_edit_keeps_the_baseline_only_while_it_covers_the_same_paths(self):
        baseline = {"notes.txt": {"local": {"kind": "file", "size": 3, "modified": 1700000000, "modifiedNanos": None},
                                  "remote": {"kind": "file", "size": 3, "modified": 1700000000, "modifiedNanos": None}}}
        saved = rule("docs", localPath="/home/me/docs", remotePath="/srv/docs")
        self.start(json.dumps({"version": 1, "records": [{"rule": saved, "baseline": baseline}]}))
        self.assertEqual(self.call("sync_rules_list")["ok"][0]["status"], "waiting")

        for name, changes, kept in [
                ("same normalised local root", {"localPath": "/home/me//docs/"}, True),
                ("same normalised remote root", {"remotePath": "/srv//docs/"}, True),
                ("name, interval, mode and policy", {"name": "New", "intervalSeconds": 9, "mode": "upload",
                                                     "conflictPolicy": "local", "enabled": False}, True),
                ("another local root", {"localPath": "/home/me/docs2"}, False)]:
            with self.subTest(name):
                self.assertEqual(self.call("sync_rule_save", {"rule": dict(saved, **changes)}), OK)
                self.assertEqual(self.stored()[1]["records"][0]["baseline"], baseline if kept else {})

    def test_a_journal_that_cannot_be_loaded_locks_out_listing_and_writes(self):
        text = '{"version":2,"records":[]}'
        self.start(text)
        error = fallback("unsupported sync rule journal version")
        self.assertEqual(self.call("sync_rules_list"), error)
        self.assertEqual(self.call("sync_rule_save", {"rule": rule("docs")}), error)
        self.assertEqual(self.call("sync_remote_watch", {"enabled": False}), error)
        self.assertEqual(self.call("sync_rule_delete", {"ruleId": "docs"}), error)
        with open(self.journal, encoding="utf-8") as f:
            self.assertEqual(f.read(), text)
        self.h.close()
        with open(self.stderr_path, encoding="utf-8") as f:
            self.assertIn("Sync rule journal unavailable: error.fallback: unsupported sync rule journal version\n",
                          f.read())


if __name__ == "__main__":
    unittest.main()
