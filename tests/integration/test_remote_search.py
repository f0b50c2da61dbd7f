"""sftp_search through ombrel-headless on a private sshd: case-insensitive matches, hidden
names, partial files, links not entered, the 10,000 limit, an unreadable root, a cancel and
an id already running."""

import os

from remote_session_case import RemoteSessionCase


class RemoteSearchTest(RemoteSessionCase):
    folder_prefix = "ombrel-search-"

    def search(self, query, root=None, hidden=False, op_id="s", on_event=None):
        return self.call("sftp_search", opId=op_id, root=root or self.root, query=query,
                         showHidden=hidden, on_event=on_event)

    def touch(self, *parts):
        path = os.path.join(self.root, *parts)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        open(path, "wb").close()
        return path

    def test_names_filters_and_links(self):
        r = self.root
        self.touch("LOG.txt")
        self.touch("catalog")
        self.touch("other.md")
        self.touch(".cache", "log-inside")
        self.touch("sub", "Logbook", "deep.LOG")
        self.touch("sub", "half.log.ombrel-part")
        self.touch("sub", "ΣΑΣ log")
        os.symlink(os.path.join(r, "sub"), os.path.join(r, "linked-log"))

        found = self.search("Log")["ok"]
        self.assertEqual(sorted(e["path"] for e in found["entries"]), sorted([
            r + "/LOG.txt", r + "/catalog", r + "/linked-log", r + "/sub/Logbook",
            r + "/sub/Logbook/deep.LOG", r + "/sub/ΣΑΣ log"]))
        kinds = {e["name"]: e["kind"] for e in found["entries"]}
        self.assertEqual((kinds["linked-log"], kinds["Logbook"]), ("symlink", "dir"))
        # LOG.txt catalog other.md sub linked-log | Logbook ΣΑΣ log | deep.LOG
        self.assertEqual((found["scanned"], found["errors"], found["truncated"],
                          found["cancelled"]), (8, [], False, False))
        self.assertEqual(self.search("cache")["ok"]["entries"], [])

        hidden = self.search("log", hidden=True)["ok"]
        self.assertIn(r + "/.cache/log-inside", [e["path"] for e in hidden["entries"]])
        self.assertEqual(hidden["scanned"], 10)
        # The full lower-case mapping on both sides, and a blank kept inside the query.
        self.assertEqual([e["name"] for e in self.search("σας ")["ok"]["entries"]], ["ΣΑΣ log"])
        self.assertEqual(self.search(" \t")["error"],
                         {"code": "error.fallback", "detail": "search query is empty"})

        missing = r + "/missing"
        self.assertEqual(self.search("x", root=missing)["ok"], {
            "entries": [], "scanned": 0, "truncated": False, "cancelled": False,
            "errors": [{"path": missing, "target": None, "outcome": "failed",
                        "message": "No such file: No such file"}]})

    def test_more_than_ten_thousand_matches_stop_at_exactly_ten_thousand(self):
        many = os.path.join(self.root, "many")
        os.mkdir(many)
        for i in range(10_050):
            open(os.path.join(many, "m%05d" % i), "wb").close()
        found = self.search("M")["ok"]
        self.assertEqual(len(found["entries"]), 10_000)
        self.assertEqual((found["truncated"], found["cancelled"]), (True, False))

    def test_a_cancel_answers_the_matches_so_far_and_an_id_runs_once(self):
        for i in range(400):
            for k in range(20):
                self.touch("d%03d" % i, "hit%02d" % k)
        first = self.d.send("sftp_search", {"opId": "busy", "sessionId": self.sid,
                                            "root": self.root, "query": "hit",
                                            "showHidden": False})
        replies, second, progress = {}, None, []
        # The second search is refused while the first runs; only then is the first cancelled.
        # (A search takes its id on a worker, while a cancel is taken at once: a cancel sent
        # right behind the second search can end the first before the second asks, and the
        # id is then free.)
        while first not in replies:
            line = self.h.next_line(120)
            if line.get("event") == "file-search://busy":
                progress.append(line["payload"])
                if second is None:
                    second = self.d.send("sftp_search", {"opId": "busy", "sessionId": self.sid,
                                                         "root": self.root, "query": "hit",
                                                         "showHidden": False})
            elif "id" in line:
                replies[line["id"]] = line
                if line["id"] == second:
                    self.d.send("file_operation_cancel", {"opId": "busy"})
        found = replies[first]["ok"]
        self.assertIsNotNone(second, "no progress event came")
        self.assertEqual((found["cancelled"], found["truncated"]), (True, False))
        self.assertLess(len(found["entries"]), 8000)
        self.assertLessEqual(progress[-1]["found"], len(found["entries"]))
        self.assertEqual(replies[second]["error"],
                         {"code": "error.fallback", "detail": "operation already running"})
        # The id is free again once the search has answered.
        self.assertEqual(len(self.search("hit00", op_id="busy")["ok"]["entries"]), 400)
