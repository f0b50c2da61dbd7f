"""What a lying SFTP server can make the core do, through ombrel-headless against
hostile_sftp.py: a folder whose listing never ends, replies that come a byte at a time, and a
file that streams far past the size it announced. Each must end, with a clear error, at a
limit of the core's own; every call here waits a bounded time, so a hang fails the test."""

import glob
import os
import queue
import time

from hostile_sftp_case import HostileSftpCase
from waiting import wait_until

FOUR_BYTES = b"four"
OVERLONG = 8 * 1024 * 1024


def requests_seen(trace, kind, path):
    """How many `kind` requests on `path` the relay passed on (its "trace" quirk)."""
    try:
        with open(trace) as f:
            return sum(1 for line in f if line.rstrip("\n") == "%s %s" % (kind, path))
    except FileNotFoundError:
        return 0


def reply_within(driver, request_id, seconds):
    """The reply to `request_id` within `seconds` in all, however many events come on the
    way (the driver's own `reply` waits that long for each line)."""
    deadline = time.monotonic() + seconds
    while True:
        left = deadline - time.monotonic()
        try:
            if left <= 0:
                raise queue.Empty
            line = driver.h.next_line(left)
        except queue.Empty:
            raise AssertionError("no reply within %s s" % seconds) from None
        if "event" in line:
            line["_t"] = time.monotonic()
            driver.events.append(line)
        elif line.get("id") == request_id:
            return {k: v for k, v in line.items() if k != "id"}


class ListingLimitTest(HostileSftpCase):
    headless_options = ("--test-commands", "--sftp-listing-limits=1000:16777216")

    def test_an_endless_listing_fails_at_the_entry_limit_and_stops_asking(self):
        folder = self.path("endless")
        os.mkdir(folder)
        trace = self.path("trace")
        self.serve(endless=[folder], trace=trace)
        reply = reply_within(self.d, self.d.send("sftp_list", {"sessionId": self.sid,
                                                                "path": folder}), 60)
        self.assertEqual(reply, {"error": {
            "code": "sftp.readdir_failed",
            "detail": folder + ": Limit exceeded: more than 1000 entries in one folder"}})
        # 100 names a reply: the eleventh passes the limit, and nothing is asked after it.
        self.assertEqual(requests_seen(trace, "readdir", folder), 11)


class ListingCancelTest(HostileSftpCase):
    """The real limits, far away: only the cancel can end these listings in time."""

    def setUp(self):
        super().setUp()
        self.folder = self.path("endless")
        os.mkdir(self.folder)
        self.trace = self.path("trace")
        self.serve(endless=[self.folder], trace=self.trace)

    def readdirs(self):
        return requests_seen(self.trace, "readdir", self.folder)

    def cancel_under_way(self, command, args):
        """Cancels once the listing is well on: the READDIRs the server saw when the cancel
        had been taken."""
        self.assertTrue(wait_until(lambda: self.readdirs() >= 5, timeout=30))
        self.assertIn("ok", self.d.call(command, args))
        return self.readdirs()

    def assert_stopped_asking(self, at_cancel):
        # At most the READDIR already on its way when the cancel came; a listing that went on
        # would have sent hundreds more by now.
        self.assertLessEqual(self.readdirs() - at_cancel, 2)

    def test_fsop_cancel_stops_the_listing_of_a_tracked_removal(self):
        sent = self.d.send("sftp_delete_with_progress",
                           {"opId": "op-endless", "sessionId": self.sid, "path": self.folder})
        at_cancel = self.cancel_under_way("fsop_cancel", {"opId": "op-endless"})
        reply = reply_within(self.d, sent, 30)
        self.assertEqual(reply, {"ok": None})
        self.assert_stopped_asking(at_cancel)
        final = self.d.wait_event(lambda e: e["event"] == "fs-progress://op-endless"
                                  and e["payload"]["stage"] == "finalizing")["payload"]
        self.assertEqual((final.get("cancelled"), final.get("error")), (True, None))
        self.assertTrue(os.path.isdir(self.folder))

    def test_transfer_cancel_stops_the_scan_of_a_folder_download(self):
        tid = self.call("sftp_download_dir", remoteDir=self.folder,
                        localDir=self.path("fetched"))["ok"]
        at_cancel = self.cancel_under_way("transfer_cancel", {"transferId": tid})
        # The cancel reports the transfer done at once; its worker has ended when the
        # transfer is no longer running.
        self.d.wait_event(lambda e: e["event"] == "transfers://changed"
                          and e["payload"]["id"] == tid and e["payload"]["done"]
                          and not e["payload"].get("running", False), timeout=30)
        self.assert_stopped_asking(at_cancel)


class DripTest(HostileSftpCase):
    # Every time limit halved: a request's reply time-out is 5 s. The session's own start waits
    # on the same limit, and a relay started under a loaded machine can take over a second.
    headless_options = ("--time-scale=0.5",)

    def test_a_reply_sent_a_byte_at_a_time_fails_at_the_request_time_limit(self):
        folder = self.path("folder")
        os.mkdir(folder)
        with open(os.path.join(folder, "file.txt"), "wb") as f:
            f.write(FOUR_BYTES)
        # Each dripped reply takes well over twenty seconds in all, its bytes half a second
        # apart.
        cases = [("readdir", "sftp_list", folder,
                  {"error": {"code": "sftp.readdir_failed", "detail": folder + ": Timeout"}}),
                 ("lstat", "sftp_stat", folder,
                  {"error": {"code": "error.fallback",
                             "detail": "stat " + folder + " failed: Timeout"}})]
        for request, command, path, expected in cases:
            with self.subTest(request=request):
                self.serve(drip={"request": request, "delay": 0.5})
                sent = self.d.send(command, {"sessionId": self.sid, "path": path})
                self.assertEqual(reply_within(self.d, sent, 15), expected)


class OverlongFileTest(HostileSftpCase):
    def setUp(self):
        super().setUp()
        self.remote = self.path("remote")
        os.mkdir(self.remote)
        self.short = os.path.join(self.remote, "short.txt")
        with open(self.short, "wb") as f:
            f.write(FOUR_BYTES)
        with open(os.path.join(self.remote, "plain.txt"), "wb") as f:
            f.write(b"plain")
        self.serve(overlong={self.short: OVERLONG})
        self.expected = ("remote file %s is longer than the 4 bytes its size announced: "
                         "partial removed, target untouched" % self.short)

    def finished(self, tid):
        return self.d.wait_event(lambda e: e["event"] == "transfer://" + tid
                                 and e["payload"].get("done"), timeout=60)["payload"]

    def test_a_file_download_stops_at_the_announced_size(self):
        target = self.path("short.txt")
        tid = self.call("sftp_download", remotePath=self.short, localPath=target)["ok"]
        self.assertIn(self.expected, self.finished(tid)["error"])
        self.assertEqual(glob.glob(target + "*"), [])

    def test_a_folder_download_stops_that_file_at_its_size_and_lands_the_others(self):
        local = self.path("local")
        tid = self.call("sftp_download_dir", remoteDir=self.remote, localDir=local)["ok"]
        self.assertIn(self.expected, self.finished(tid)["error"])
        self.assertEqual(sorted(os.listdir(local)), ["plain.txt"])
        with open(os.path.join(local, "plain.txt"), "rb") as f:
            self.assertEqual(f.read(), b"plain")
        # The file's own outcome (the transfer adds one for the folder as a whole).
        results = self.d.call("transfer_results", {"transferId": tid})["ok"]
        files = [r for r in results if r["path"].startswith(self.remote + "/")]
        self.assertEqual([(r["path"], r["outcome"]) for r in files], [(self.short, "failed")])
        self.assertIn(self.expected, files[0]["message"])
