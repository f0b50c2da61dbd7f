"""The host monitor through ombrel-headless against a private sshd, logged in as a throw-away
user whose PATH puts fake tools first. Limits run at a tenth of their length: a round every
150 ms, a 1.5 s probe deadline."""

import json
import os
import unittest

from connection_driver import Driver, settings_document
from headless import Headless
from host_tools_peer import HostToolsPeer

TIME_SCALE = "--time-scale=0.1"


def monitor_reports(d, host_id):
    return [e["payload"] for e in d.events
            if e["event"] == "monitor://changed" and e["payload"]["hostId"] == host_id]


class HostMonitorTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.remote = HostToolsPeer()

    @classmethod
    def tearDownClass(cls):
        cls.remote.close()

    def tearDown(self):
        for name in os.listdir(self.remote.fakes):
            self.remote.unfake(name)

    def connect(self, d, host_id):
        host = self.remote.host_profile(host_id)
        d.call("connections_initialize", {"config": settings_document([host])})
        ensured = d.call("connection_ensure", {"host": host, "owner": "terminal"},
                         on_event=d.accept_host_keys)
        self.assertIn("ok", ensured, self.remote.peer.log()[-2000:])
        return host, ensured["ok"]

    def wait_report(self, d, host_id, predicate, timeout=60):
        return d.wait_event(lambda e: e["event"] == "monitor://changed"
                            and e["payload"]["hostId"] == host_id and predicate(e["payload"]),
                            timeout)["payload"]

    def test_a_linux_host_goes_from_loading_to_ready_with_rates_and_a_capped_history(self):
        with Headless(TIME_SCALE) as h:
            d = Driver(h)
            host, session = self.connect(d, "mon1")
            loading = self.wait_report(d, "mon1", lambda p: p["entry"]["metrics"]["status"] == "loading"
                                       and p["entry"]["activeSessionId"] == session)
            self.assertIsNone(loading["entry"]["metrics"]["error"])
            first = self.wait_report(d, "mon1", lambda p: p["entry"]["metrics"]["status"] == "ready")
            metrics = first["entry"]["metrics"]
            self.assertEqual(metrics["platform"], "linux")
            self.assertIsNone(metrics["cpuPercent"])
            self.assertEqual(metrics["network"], {"rxBytesPerSec": None, "txBytesPerSec": None})
            self.assertGreater(metrics["memory"]["total"], 0)
            self.assertGreater(metrics["disk"]["total"], 0)
            self.assertTrue(0 <= metrics["memory"]["percent"] <= 100)
            self.assertGreater(metrics["lastUpdatedAt"], 0)
            self.assertEqual(len(first["entry"]["history"]["cpu"]), 1)

            second = self.wait_report(d, "mon1", lambda p: p["entry"]["metrics"]["cpuPercent"] is not None)
            rates = second["entry"]["metrics"]["network"]
            self.assertIsNotNone(rates["rxBytesPerSec"])
            self.assertIsNotNone(rates["txBytesPerSec"])
            self.assertEqual(len(second["entry"]["history"]["cpu"]), 2)

            full = self.wait_report(d, "mon1", lambda p: p["entry"]["history"]
                                    and len(p["entry"]["history"]["cpu"]) == 120, timeout=180)
            later = self.wait_report(d, "mon1", lambda p: p["revision"] > full["revision"]
                                     and p["entry"]["metrics"]["lastUpdatedAt"]
                                     > full["entry"]["metrics"]["lastUpdatedAt"])
            for series in later["entry"]["history"].values():
                self.assertEqual(len(series), 120)
            self.assertIsNotNone(self.wait_report(d, "mon1", lambda p: p["latencyMs"] is not None))

            # Revisions are unique and grow; connections_initialize answers the latest report.
            revisions = [p["revision"] for p in monitor_reports(d, "mon1")]
            self.assertEqual(revisions, sorted(set(revisions)))
            stored = d.call("connections_initialize", {"config": settings_document([host])})["ok"]
            self.assertEqual([r["hostId"] for r in stored["monitor"]], ["mon1"])

            # Removing the host publishes its removal and drops it from the map.
            d.call("store_write", {"json": json.dumps(settings_document([]))})
            gone = self.wait_report(d, "mon1", lambda p: p["entry"] is None)
            self.assertGreater(gone["revision"], full["revision"])

    def test_a_darwin_host_is_unsupported_and_a_stalled_probe_times_out(self):
        self.remote.fake("uname", "echo Darwin")
        with Headless(TIME_SCALE) as h:
            d = Driver(h)
            self.connect(d, "mac")
            report = self.wait_report(d, "mac", lambda p: p["entry"]["metrics"]["status"]
                                      not in ("loading", "offline", "idle"))
            metrics = report["entry"]["metrics"]
            self.assertEqual((metrics["status"], metrics["platform"]), ("unsupported", "darwin"))
            self.assertEqual(report["entry"]["history"]["cpu"], [None])

        self.remote.unfake("uname")
        self.remote.fake("df", "exec sleep 30")
        with Headless(TIME_SCALE) as h:
            d = Driver(h)
            self.connect(d, "slow")
            report = self.wait_report(d, "slow", lambda p: p["entry"]["metrics"]["status"] == "error")
            self.assertEqual(report["entry"]["metrics"]["error"],
                             {"code": "ssh.connect_failed_or_timeout"})
            self.assertIsNone(report["entry"]["history"])


if __name__ == "__main__":
    unittest.main()
