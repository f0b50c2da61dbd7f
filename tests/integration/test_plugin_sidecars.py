"""Plugin sidecars through ombrel-headless with a python3 sidecar in a fixture plugin: calls
and their replies, time limits, error replies, lines without ids or not JSON, out-of-order
replies, the exit event, respawn, a sidecar that stops reading, and binPath rules
including a link that leads out of the plugin folder."""

import fcntl
import json
import os
import queue
import shutil
import struct
import termios
import time

from headless import Headless
from local_folder_case import LocalFolderCase

def pipe_bytes(path):
    """What waits unread in the pipe behind `path`, through a read end of our own."""
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    try:
        return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]
    finally:
        os.close(fd)


HERE = os.path.dirname(os.path.abspath(__file__))
PLUGIN = "side"


class PluginSidecars(LocalFolderCase):
    folder_prefix = "ombrel-sidecars-"

    def setUp(self):
        super().setUp()
        self.stderr_path = self.path("stderr.log")
        self.h = Headless(stderr_path=self.stderr_path)
        self.addCleanup(self.h.__exit__)
        self.folder = os.path.join(self.h.data_dir, "plugins", PLUGIN)
        os.makedirs(os.path.join(self.folder, "bin"))
        shutil.copy(os.path.join(HERE, "plugin_sidecar.py"), os.path.join(self.folder, "bin", "car"))
        os.chmod(os.path.join(self.folder, "bin", "car"), 0o755)
        self.ok("sidecar_spawn", {"pluginId": PLUGIN, "binPath": "bin/car", "args": []})

    def call(self, method, params=None, timeout_ms=None):
        args = {"pluginId": PLUGIN, "method": method}
        if params is not None:
            args["paramsJson"] = json.dumps(params)
        if timeout_ms is not None:
            args["timeoutMs"] = timeout_ms
        return self.h.call("sidecar_call", args, timeout=30)

    def result(self, method, params=None, timeout_ms=None):
        reply = self.call(method, params, timeout_ms)
        self.assertIn("ok", reply, reply)
        return reply["ok"]

    def error(self, method, params=None, timeout_ms=None):
        reply = self.call(method, params, timeout_ms)
        self.assertIn("error", reply, reply)
        self.assertEqual(reply["error"]["code"], "error.fallback")
        return reply["error"]["detail"]

    def collect(self, request_ids, limit=30):
        """The replies to `request_ids`, by id, in whatever order they come."""
        found = {}
        while len(found) < len(request_ids):
            line = self.h.next_line(timeout=limit)
            if line.get("id") in request_ids and "event" not in line:
                found[line["id"]] = line
        return found

    def stderr_text(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def wait_for(self, condition, limit=20):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            if condition():
                return True
            time.sleep(0.05)
        return False

    def test_echo_ids_and_request_line(self):
        first = self.result("echo", {"b": 1, "a": [True, None]})
        self.assertEqual(first["params"], {"b": 1, "a": [True, None]})
        self.assertEqual(first["line"], '{"id":1,"jsonrpc":"2.0","method":"echo","params":{"b":1,"a":[true,null]}}')
        self.assertTrue(self.h.call("sidecar_call", {"pluginId": PLUGIN, "method": "echo", "paramsJson": "{"})
                        ["error"]["detail"].startswith("params 不是合法 JSON："))
        # The failed call used id 2; absent params are an empty object.
        self.assertEqual(self.result("echo")["line"], '{"id":3,"jsonrpc":"2.0","method":"echo","params":{}}')
        self.assertEqual(self.error(""), "sidecar 方法名不能为空")
        self.assertEqual(self.h.call("sidecar_call", {"pluginId": "none", "method": "echo"})["error"]["detail"],
                         "sidecar 未启动（插件 none）")

    def test_time_limits_errors_and_odd_lines(self):
        self.assertEqual(self.error("slow", {"ms": 3000}, timeout_ms=200), "sidecar 调用超时（slow，200ms）")
        self.assertEqual(self.error("slow", {"ms": 3000}, timeout_ms=0), "sidecar 调用超时（slow，1ms）")
        self.assertEqual(self.result("slow", {"ms": 10}, timeout_ms=500000), "slept")
        cases = [
            ({"code": -32601, "message": "no such method"}, "sidecar 错误（-32601）：no such method"),
            ({"message": "codeless"}, "sidecar 错误（0）：codeless"),
            (None, "sidecar 错误（0）：unknown sidecar error"),
            ({"code": 1.5, "message": 7}, "sidecar 错误（0）：unknown sidecar error"),
        ]
        for error, message in cases:
            self.assertEqual(self.error("fail", {"error": error}), message)
        lines = ['{"id": "7", "result": 1}', '{"id": -1, "result": 1}', '{"result": 1}',
                 "not json at all", '{"id": 999, "result": "nobody waits"}', '{"id": 9}', "   "]
        self.assertTrue(self.result("raw", {"lines": lines}))
        self.assertIsNone(self.result("stderr", {"text": "from the sidecar"}))
        # Standard error is read beside the replies: more of it than a pipe holds, written
        # before a reply, does not hold the reply back.
        self.assertIsNone(self.result("stderr", {"text": "e" * 200000}))
        text = self.stderr_text()
        self.assertIn("[sidecar:side] from the sidecar\n", text)
        self.assertEqual(text.count("[sidecar] 应答缺少 id，忽略\n"), 3, text)
        self.assertIn("[sidecar:side] 忽略无法解析的应答行: ", text)
        self.assertIn(": not json at all\n", text)

    def test_replies_in_any_order_and_reply_without_result(self):
        held = [self.h.send("sidecar_call", {"pluginId": PLUGIN, "method": "hold", "paramsJson": json.dumps({"tag": tag})})
                for tag in ("a", "b", "c")]
        time.sleep(0.5)
        release = self.h.send("sidecar_call", {"pluginId": PLUGIN, "method": "release"})
        replies = self.collect(held + [release])
        self.assertEqual([replies[rid].get("ok") for rid in held + [release]], ["a", "b", "c", "released"])
        self.assertTrue(self.result("raw", {"lines": []}))

    def test_exit_codes_and_respawn(self):
        waiting = self.h.send("sidecar_call", {"pluginId": PLUGIN, "method": "hold"})
        time.sleep(0.5)
        respawn = self.h.send("sidecar_spawn", {"pluginId": PLUGIN, "binPath": "bin/car", "args": []})
        replies = self.collect([waiting, respawn])
        self.assertEqual(replies[waiting]["error"]["detail"], "sidecar 进程已退出，调用被中断")
        self.assertIsNone(replies[respawn]["ok"])
        # The sidecar ends without a reply: the call runs out its time.
        exiting = self.h.send("sidecar_call", {"pluginId": PLUGIN, "method": "exit", "paramsJson": '{"code": 3}',
                                               "timeoutMs": 1000})
        lines = self.events_until_quiet()
        self.assertEqual([(e["event"], e["payload"]) for e in lines if "event" in e], [("sidecar://side/exit", 3)])
        self.assertEqual([e["error"]["detail"] for e in lines if e.get("id") == exiting],
                         ["sidecar 调用超时（exit，1000ms）"])
        self.assertIn("[sidecar:side] 进程异常退出，退出码 3\n", self.stderr_text())
        self.assertTrue(self.error("echo").startswith("sidecar 进程不可写（可能已退出）："))
        # Exit 0 and a kill report nothing.
        self.ok("sidecar_spawn", {"pluginId": PLUGIN, "binPath": "bin/car", "args": []})
        self.h.send("sidecar_call", {"pluginId": PLUGIN, "method": "exit", "paramsJson": '{"code": 0}', "timeoutMs": 300})
        self.ok("sidecar_spawn", {"pluginId": PLUGIN, "binPath": "bin/car", "args": []})
        self.ok("sidecar_kill", {"pluginId": PLUGIN})
        self.assertIsNone(self.h.call("sidecar_kill", {"pluginId": PLUGIN})["ok"])
        self.assertEqual([e for e in self.events_until_quiet() if "event" in e], [])

    def events_until_quiet(self, quiet=1.5):
        """The lines that arrive until none has for `quiet` seconds."""
        lines = []
        while True:
            try:
                lines.append(self.h.next_line(timeout=quiet))
            except queue.Empty:
                return lines

    def test_a_sidecar_that_stops_reading_is_killed_at_once(self):
        pid = self.result("deaf")
        # Far more than a pipe holds: the write blocks for good once the pipe is full.
        blocked = self.h.send("sidecar_call", {"pluginId": PLUGIN, "method": "echo",
                                               "paramsJson": json.dumps("x" * (4 << 20))})
        self.assertTrue(self.wait_for(lambda: pipe_bytes("/proc/%d/fd/0" % pid) >= 65536, limit=60))
        started = time.monotonic()
        kill = self.h.send("sidecar_kill", {"pluginId": PLUGIN})
        replies = self.collect([blocked, kill])
        self.assertLess(time.monotonic() - started, 5)
        self.assertIsNone(replies[kill]["ok"])
        # Failed by the kill: while waiting for the pipe, or right after it broke.
        self.assertIn(replies[blocked]["error"]["detail"].split("：")[0],
                      ["sidecar 进程已退出，调用被中断", "sidecar 进程不可写（可能已退出）"], replies[blocked])

    def test_bin_path_rules(self):
        os.symlink("/bin/sh", os.path.join(self.folder, "bin", "outside"))
        os.symlink("car", os.path.join(self.folder, "bin", "inside"))
        with open(os.path.join(self.folder, "bin", "plain"), "w") as f:
            f.write("x")
        cases = [
            ("", "sidecar bin_path 不能为空"),
            ("bin\\car", "sidecar bin_path 不能包含反斜杠"),
            ("/bin/sh", "sidecar bin_path 不能是绝对路径"),
            ("bin/../bin/car", "sidecar bin_path 只能包含普通路径段（不能是 . 或 ..）"),
            ("./bin/car", "sidecar bin_path 只能包含普通路径段（不能是 . 或 ..）"),
            ("bin//car", "sidecar bin_path 只能包含普通路径段（不能是 . 或 ..）"),
            ("bin/.car", "sidecar bin_path 不能包含隐藏路径段"),
            ("bin", "sidecar 二进制不是普通文件：" + os.path.join(self.folder, "bin")),
            ("bin/plain", "sidecar 二进制没有执行权限：" + os.path.join(self.folder, "bin", "plain")),
            ("bin/outside", "sidecar 二进制不在插件目录内：" + os.path.join(self.folder, "bin", "outside")),
        ]
        for bin_path, message in cases:
            with self.subTest(bin_path=bin_path):
                reply = self.h.call("sidecar_spawn", {"pluginId": PLUGIN, "binPath": bin_path, "args": []})
                self.assertEqual(reply["error"]["detail"], message)
        self.assertTrue(self.h.call("sidecar_spawn", {"pluginId": PLUGIN, "binPath": "bin/missing", "args": []})
                        ["error"]["detail"].startswith("sidecar 二进制不可用（%s）：" % os.path.join(self.folder, "bin", "missing")))
        self.assertEqual(self.h.call("sidecar_spawn", {"pluginId": "Bad", "binPath": "bin/car", "args": []})
                         ["error"]["detail"], "invalid plugin id: Bad")
        # The running sidecar was not touched by any refusal; a link inside the folder is fine.
        self.assertEqual(self.result("echo", 5)["params"], 5)
        self.ok("sidecar_spawn", {"pluginId": PLUGIN, "binPath": "bin/inside", "args": []})
        self.assertEqual(self.result("echo", 6)["params"], 6)
