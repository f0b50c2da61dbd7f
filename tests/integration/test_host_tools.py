"""The remote host tools through ombrel-headless against a private sshd, logged in as a
throw-away user whose PATH puts fake tools first: the init-system probe, services, processes
and cron. No test starts or stops a service of the machine."""

import os
import pwd
import subprocess
import threading
import unittest

from connection_driver import Driver, settings_document
from headless import Headless
from host_tools_peer import HostToolsPeer

TIME_SCALE = "--time-scale=0.1"

UNITS = "\n".join([
    "\u25cf bad.service loaded failed failed Broken Thing Here",
    "  ssh.service loaded active running OpenBSD Secure Shell server",
])
UNIT_FILES = "ssh.service enabled enabled\nbad.service disabled enabled"


def systemctl_fake(record_path, answer="running", action_status=0):
    return "\n".join([
        'for a in "$@"; do printf "%s\\n" "$a"; done >> ' + record_path,
        'case " $* " in',
        '  *" is-system-running "*) echo ' + answer + " ;;",
        "  *\" list-units \"*) cat <<'EOF'\n" + UNITS + "\nEOF\n  ;;",
        "  *\" list-unit-files \"*) cat <<'EOF'\n" + UNIT_FILES + "\nEOF\n  ;;",
        "  *) exit %d ;;" % action_status,
        "esac",
    ])


def recorder_fake(record_path):
    return 'for a in "$@"; do printf "%s\\n" "$a"; done >> ' + record_path


class HostToolsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.remote = HostToolsPeer()

    @classmethod
    def tearDownClass(cls):
        cls.remote.close()

    def setUp(self):
        self.h = Headless(TIME_SCALE)
        self.d = Driver(self.h)
        host = self.remote.host_profile("tools")
        self.d.call("connections_initialize", {"config": settings_document([host])})
        ensured = self.d.call("connection_ensure", {"host": host, "owner": "terminal"},
                              on_event=self.d.accept_host_keys)
        self.assertIn("ok", ensured, self.remote.peer.log()[-2000:])
        self.session = ensured["ok"]

    def tearDown(self):
        self.h.__exit__(None, None, None)
        for name in os.listdir(self.remote.fakes):
            self.remote.unfake(name)
        if os.path.exists(self.remote.record_path):
            os.unlink(self.remote.record_path)

    def call(self, cmd, timeout=60, **args):
        return self.d.call(cmd, dict(args, sessionId=self.session), timeout=timeout)

    def test_init_probe_reads_this_machine_and_a_fake_systemctl(self):
        probe = self.call("probe_init_system")["ok"]
        self.assertEqual(probe["backend"], "sysv")
        self.assertRegex(probe["probe"],
                         r"^systemctl absent or not running \(.*\); using service / /etc/init\.d$")
        for answer in ("running", "degraded"):
            self.remote.fake("systemctl", systemctl_fake(self.remote.record_path, answer))
            self.assertEqual(self.call("probe_init_system")["ok"],
                             {"backend": "systemd",
                              "probe": "systemctl is-system-running \u2192 running"})
        self.remote.fake("systemctl", "exec sleep 30")
        stalled = self.call("probe_init_system")
        self.assertEqual(stalled["error"],
                         {"code": "error.fallback", "detail": "command timed out after 10s"})
        missing = self.d.call("probe_init_system", {"sessionId": "nope"})
        self.assertEqual(missing["error"]["detail"], "ssh session not found: nope")

    def test_systemd_services_through_the_fake_systemctl(self):
        record = self.remote.record_path
        self.remote.fake("systemctl", systemctl_fake(record))
        entries, probe = self.call("list_services")["ok"]
        self.assertEqual(probe["backend"], "systemd")
        self.assertEqual(entries, [
            {"name": "bad.service", "description": "Broken Thing Here", "state": "failed",
             "kind": "systemd", "enabled": "disabled"},
            {"name": "ssh.service", "description": "OpenBSD Secure Shell server",
             "state": "running", "kind": "systemd", "enabled": "enabled"},
        ])
        os.unlink(record)

        odd = "my svc'; exit 7;"
        self.assertEqual(self.call("service_action", name=odd, action="restart")["ok"], probe)
        for name in ("-x", "../x", ""):
            refused = self.call("service_action", name=name, action="stop")
            self.assertEqual(refused["error"], {"code": "svc.stop_failed",
                                                "detail": (name + " invalid service name").strip()})
        # One probe, then the action with the whole name as one argument; the refused names
        # never ran anything.
        self.assertEqual(self.remote.recorded(),
                         ["--no-pager", "is-system-running", "restart", odd])

        self.remote.fake("systemctl", systemctl_fake(record, action_status=3))
        failed = self.call("service_action", name="ssh.service", action="start")
        self.assertEqual(failed["error"]["code"], "svc.start_failed")
        self.assertEqual(failed["error"]["detail"], "ssh.service exit=3 stderr=")
        bad = self.call("service_action", name="ssh", action="reload")
        self.assertNotIn("ok", bad)

    def test_sysv_services_from_the_machine_and_actions_through_a_fake_service(self):
        entries, probe = self.call("list_services")["ok"]
        self.assertEqual(probe["backend"], "sysv")
        scripts = sorted(name for name in os.listdir("/etc/init.d")
                         if os.access(os.path.join("/etc/init.d", name), os.X_OK))
        self.assertTrue(scripts)
        names = [e["name"] for e in entries]
        self.assertEqual(sorted(set(names)), sorted(set(names) | set(scripts)))
        self.assertEqual(len(names), len(set(names)))  # a script named on a status line is not repeated
        for entry in entries:
            self.assertEqual((entry["kind"], entry["enabled"]), ("sysv", "unknown"))
            self.assertIn(entry["state"], ("running", "stopped", "unknown"))

        self.remote.fake("service", recorder_fake(self.remote.record_path))
        self.assertEqual(self.call("service_action", name="a b;c", action="start")["ok"], probe)
        self.assertEqual(self.remote.recorded(), ["a b;c", "start"])

    def test_processes_end_by_term_or_kill_and_refused_pids_send_nothing(self):
        uid = self.remote.user.uid
        gid = pwd.getpwuid(uid).pw_gid
        polite = subprocess.Popen(["sleep", "300"], user=uid, group=gid)
        stubborn = subprocess.Popen(["sh", "-c", "trap '' TERM; exec sleep 300"], user=uid,
                                    group=gid)
        mine = subprocess.Popen(["sleep", "300"])
        # Reaped as soon as they end: `kill -0` still finds a zombie.
        for process in (polite, stubborn):
            threading.Thread(target=process.wait, daemon=True).start()
        try:
            rows = self.call("list_processes")["ok"]
            by_pid = {row["pid"]: row for row in rows}
            # ps shortens user names longer than its column.
            self.assertTrue(by_pid[polite.pid]["user"])
            self.assertEqual(by_pid[polite.pid]["comm"], "sleep")
            self.assertEqual(by_pid[polite.pid]["args"], "sleep 300")
            self.assertIn(mine.pid, by_pid)

            self.assertEqual(self.call("kill_process", pid=polite.pid)["ok"],
                             "TERM pid %d" % polite.pid)
            self.assertEqual(polite.wait(timeout=10), -15)
            self.assertEqual(self.call("kill_process", pid=stubborn.pid)["ok"],
                             "TERM then KILL pid %d" % stubborn.pid)
            self.assertEqual(stubborn.wait(timeout=10), -9)
            denied = self.call("kill_process", pid=mine.pid)
            self.assertEqual(denied["error"]["code"], "proc.permission_denied")
            self.assertIsNone(mine.poll())
            for pid in (0, 4294967295):
                self.assertEqual(self.call("kill_process", pid=pid)["error"],
                                 {"code": "proc.invalid_pid", "detail": str(pid)})
            self.assertEqual(self.d.call("list_processes", {"sessionId": "gone"})["error"],
                             {"code": "proc.ssh_session_not_found", "detail": "gone"})
        finally:
            for process in (polite, stubborn, mine):
                if process.poll() is None:
                    process.kill()
                    process.wait()

    def test_cron_saves_and_lists_the_users_crontab_beside_the_system_files(self):
        try:
            self.assertIsNone(self.call("save_user_crontab",
                                        content="# mine\n*/15 * * * * echo hi\n@daily run")["ok"])
            listed = self.call("list_cron_jobs")["ok"]
            self.assertEqual(listed["probe"], {"available": True,
                                               "detail": "command -v crontab \u2192 found"})
            self.assertEqual(listed["userRawLines"], ["# mine", "*/15 * * * * echo hi", "@daily run"])
            user = [e for e in listed["entries"] if e["source"] == "user"]
            self.assertEqual(user, [
                {"id": "user:1", "source": "user", "sourceFile": None, "lineIndex": 1,
                 "user": None, "schedule": "*/15 * * * *", "command": "echo hi", "enabled": True},
                {"id": "user:2", "source": "user", "sourceFile": None, "lineIndex": 2,
                 "user": None, "schedule": "@daily", "command": "run", "enabled": True},
            ])
            crontab = subprocess.run(["crontab", "-l", "-u", self.remote.user.name],
                                     capture_output=True, text=True)
            self.assertEqual(crontab.stdout, "# mine\n*/15 * * * * echo hi\n@daily run\n")

            # Debian's /etc/crontab runs its hourly job as root; cron.d files come with their path.
            system = [e for e in listed["entries"] if e["source"] == "system"]
            self.assertTrue(system)
            self.assertTrue(all(e["user"] == "root" for e in system if e["enabled"]))
            self.assertEqual(system[0]["id"], "system:0")
            for name in os.listdir("/etc/cron.d"):
                path = "/etc/cron.d/" + name
                with open(path) as f:
                    jobs = [line for line in f if line.strip() and line.strip()[0].isdigit()]
                listed_here = [e for e in listed["entries"] if e.get("sourceFile") == path]
                self.assertEqual(len(listed_here), len(jobs), path)

            bad = self.call("save_user_crontab", content="not a schedule")
            self.assertEqual(bad["error"]["code"], "cron.save_failed")
        finally:
            subprocess.run(["crontab", "-r", "-u", self.remote.user.name], capture_output=True)


class CronWithoutCrontabTest(unittest.TestCase):
    def test_a_path_without_crontab_answers_unavailable(self):
        remote = HostToolsPeer(path="/nonexistent")
        try:
            with Headless(TIME_SCALE) as h:
                d = Driver(h)
                host = remote.host_profile("nocron")
                d.call("connections_initialize", {"config": settings_document([host])})
                session = d.call("connection_ensure", {"host": host, "owner": "terminal"},
                                 on_event=d.accept_host_keys)["ok"]
                listed = d.call("list_cron_jobs", {"sessionId": session}, timeout=60)["ok"]
                self.assertEqual(listed, {
                    "probe": {"available": False,
                              "detail": "command -v crontab \u2192 not found; cron unavailable"},
                    "entries": [], "userRawLines": []})
                saved = d.call("save_user_crontab", {"sessionId": session, "content": "x"},
                               timeout=60)
                self.assertEqual(saved["error"], {"code": "cron.unavailable",
                                                  "detail": "crontab not found on remote (exit=127)"})
        finally:
            remote.close()


if __name__ == "__main__":
    unittest.main()
