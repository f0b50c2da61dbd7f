"""Plugin processes through ombrel-headless: chunk and exit events, exit codes and signals,
UTF-8 split across reads, input, kills of whole process groups, kills by plugin, and no
child left behind once the driver has exited."""

import os
import queue
import time

from headless import Headless
from local_folder_case import LocalFolderCase


def alive(pid):
    """Running, not a zombie waiting for its parent."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


class PluginProcesses(LocalFolderCase):
    folder_prefix = "ombrel-processes-"

    def setUp(self):
        super().setUp()
        self.h = Headless()
        self.addCleanup(self.h.__exit__)
        # Events that arrive while a reply is awaited, kept for events().
        self.seen = []

    def reply(self, cmd, args):
        request_id = self.h.send(cmd, args)
        while True:
            line = self.h.next_line(timeout=30)
            if "event" in line:
                self.seen.append(line)
            elif line.get("id") == request_id:
                return line

    def ok(self, cmd, args=None):
        reply = self.reply(cmd, args)
        self.assertIn("ok", reply, reply)
        return reply["ok"]

    def failure(self, cmd, args):
        reply = self.reply(cmd, args)
        self.assertEqual(reply.get("error", {}).get("code"), "error.fallback", reply)
        return reply["error"]["detail"]

    def spawn(self, script, plugin="plug", **extra):
        args = {"pluginId": plugin, "command": "sh", "args": ["-c", script]}
        args.update(extra)
        return self.ok("process_spawn", args)

    def events(self, proc_id, limit=30):
        """Every event of the process up to and including its exit event; other lines stay
        for later calls."""
        found = []
        others = []
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            if self.seen:
                line = self.seen.pop(0)
            else:
                try:
                    line = self.h.next_line(timeout=1)
                except queue.Empty:
                    continue
            name = line.get("event", "")
            if not name.startswith("proc://%s/" % proc_id):
                others.append(line)
                continue
            found.append((name.rsplit("/", 1)[1], line["payload"]))
            if name.endswith("/exit"):
                self.seen = others + self.seen
                return found
        self.fail("no exit event for %s: %r" % (proc_id, found))

    def test_output_order_and_exit_outcomes(self):
        proc = self.spawn("echo out; sleep 0.3; echo err >&2; exit 0")
        self.assertTrue(proc.startswith("proc-") and len(proc) == 41, proc)
        self.assertEqual(self.events(proc), [
            ("chunk", {"data": "out\n", "seq": 1, "stream": "stdout"}),
            ("chunk", {"data": "err\n", "seq": 2, "stream": "stderr"}),
            ("exit", {"code": 0, "error": None})])
        cases = [("exit 2", {"code": 2, "error": None}),
                 ("kill -9 $$", {"code": None, "error": "terminated by signal"})]
        for script, report in cases:
            with self.subTest(script=script):
                self.assertEqual(self.events(self.spawn(script)), [("exit", report)])

    def test_split_utf8_input_env_and_cwd(self):
        # "é" is c3 a9: its two bytes arrive in two reads.
        proc = self.spawn("printf 'a\\303'; sleep 0.5; printf '\\251b\\377'")
        chunks = [p["data"] for kind, p in self.events(proc) if kind == "chunk"]
        self.assertEqual(chunks, ["a", "\u00e9b\ufffd"])
        proc = self.spawn('printf "%s %s" "$OMBREL_T" "$(pwd)"; read line; printf " %s" "$line"',
                          env={"OMBREL_T": "set", "HOME": "/nowhere"}, cwd=self.root)
        self.assertIsNone(self.ok("process_write", {"procId": proc, "data": "typed\n"}))
        text = "".join(p["data"] for kind, p in self.events(proc) if kind == "chunk")
        self.assertEqual(text, "set %s typed" % os.path.realpath(self.root))
        # The waiter unregisters the process just after its exit event: until then a write
        # hears that it ended, afterwards that it is unknown.
        deadline = time.monotonic() + 30
        while True:
            failure = self.failure("process_write", {"procId": proc, "data": "x"})
            if failure == "进程不存在：" + proc or time.monotonic() > deadline:
                break
            self.assertEqual(failure, "进程已退出：" + proc)
            time.sleep(0.05)
        self.assertEqual(failure, "进程不存在：" + proc)
        self.assertEqual(self.failure("process_spawn", {"pluginId": "p", "command": "", "args": []}), "command 不能为空")
        self.assertTrue(self.failure("process_spawn", {"pluginId": "p", "command": "/no/such", "args": []})
                        .startswith("启动进程失败（/no/such）："))

    def test_kill_ends_the_whole_group_at_once(self):
        pid_file = self.path("pids")
        proc = self.spawn("sleep 300 & echo $! > %s; wait" % pid_file)
        while not (os.path.exists(pid_file) and open(pid_file).read().strip()):
            time.sleep(0.05)
        grandchild = int(open(pid_file).read())
        started = time.monotonic()
        self.assertIsNone(self.ok("process_kill", {"procId": proc}))
        self.assertEqual(self.events(proc), [("exit", {"code": None, "error": "killed"})])
        self.assertLess(time.monotonic() - started, 10)
        self.assertFalse(alive(grandchild))
        self.assertEqual(self.failure("process_write", {"procId": proc, "data": "x"}), "进程不存在：" + proc)
        self.assertIsNone(self.ok("process_kill", {"procId": "proc-unknown"}))

    def test_kill_by_plugin_and_write_after_end(self):
        mine = [self.spawn("sleep 300", plugin="mine") for _ in range(2)]
        other = self.spawn("read x; echo got-$x", plugin="other")
        self.assertIsNone(self.ok("process_kill_by_plugin", {"pluginId": "mine"}))
        for proc in mine:
            self.assertEqual(self.events(proc), [("exit", {"code": None, "error": "killed"})])
        self.ok("process_write", {"procId": other, "data": "on\n"})
        self.assertEqual(self.events(other), [("chunk", {"data": "got-on\n", "seq": 1, "stream": "stdout"}),
                                              ("exit", {"code": 0, "error": None})])

    def test_exit_leaves_no_child(self):
        pid_file = self.path("pids")
        self.spawn("sleep 300 & echo $$ $! > %s; wait" % pid_file)
        while not (os.path.exists(pid_file) and len(open(pid_file).read().split()) == 2):
            time.sleep(0.05)
        pids = [int(p) for p in open(pid_file).read().split()]
        status, _ = self.h.close(timeout=30)
        self.assertEqual(status, 0)
        self.assertEqual([p for p in pids if alive(p)], [])
