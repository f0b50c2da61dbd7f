import json
import locale
import os
import re
import shutil
import signal
import time
import unittest

from headless import Headless
from terminal_client import TerminalClient, command_lines_holding

SHELLS = ["bash", "zsh", "fish"]
ESC, BEL = "\x1b", "\x07"
FORBIDDEN = ["TOKEN", "SECRET", "PASS", "CREDENTIAL", "PRIVATE", "AUTH", "COOKIE", "SESSION", "KEY", "WEBHOOK", "DSN"]


def default_locale():
    """en_US.UTF-8 where it is installed, C.UTF-8 otherwise."""
    saved = locale.setlocale(locale.LC_ALL)
    try:
        locale.setlocale(locale.LC_ALL, "en_US.UTF-8")
        return "en_US.UTF-8"
    except locale.Error:
        return "C.UTF-8"
    finally:
        locale.setlocale(locale.LC_ALL, saved)


def process_gone(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except FileNotFoundError:
        return True


def wait_gone(pid, timeout=5):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if process_gone(pid):
            return True
        time.sleep(0.05)
    return False


def prompt_ready(t, pty_id):
    # Every integrated prompt reports whether command-line access works.
    t.wait_output(pty_id, ESC + "]633;OmbrelFreeType;")


class ShellSessionTest(unittest.TestCase):
    def test_each_shell_runs_with_integration_resizes_exits_and_reattaches(self):
        for shell in SHELLS:
            with self.subTest(shell=shell), Headless() as h:
                t = TerminalClient(h)
                pty = t.create(shutil.which(shell), environmentNames=["IT_VALUE"],
                               environmentRestore={"IT_VALUE": "a'b\\c d"}, env=[["IT_VISIBLE", "1"]])
                prompt_ready(t, pty)
                t.write(pty, "printf 'out:%s:%s\\n' \"$IT_VALUE\" \"$IT_VISIBLE\"\n")
                t.wait_output(pty, "out:a'b\\c d:1")
                t.ok("pty_resize", {"ptyId": pty, "cols": 100, "rows": 40})
                t.write(pty, "stty size\n")
                t.wait_output(pty, "40 100")
                t.write(pty, "exit 3\n")
                t.wait_for(lambda: t.exits(pty), what="exit event")
                time.sleep(0.3)  # anything late would show now
                t.settle(lambda: len(t.events), quiet=0.3)

                out = t.output(pty)
                # Environment records carry the shell's own token, which only the attach
                # reply gives out.
                token = t.ok("pty_attach", {"ptyId": pty, "afterSeq": None})["environmentToken"]
                self.assertRegex(token, r"^[0-9a-f]{32}$")
                for sequence in [ESC + "]7;file://", ESC + "]133;A" + BEL, ESC + "]133;B" + BEL,
                                 ESC + "]133;C" + BEL, ESC + "]133;D;0" + BEL,
                                 ESC + "]633;OmbrelEnv;" + token + ";begin" + BEL,
                                 ESC + "]633;OmbrelEnv;" + token + ";IT_VALUE;a%27b%5Cc%20d" + BEL,
                                 ESC + "]633;OmbrelFreeType;ready;"]:
                    self.assertIn(sequence, out)
                chunks = t.chunks(pty)
                self.assertEqual([c["seq"] for c in chunks], list(range(1, len(chunks) + 1)))
                exits = t.exits(pty)
                self.assertEqual([e["payload"] for e in exits], [3])
                last_chunk_at = max(t.events.index(e) for e in t.chunk_events(pty))
                self.assertGreater(t.events.index(exits[0]), last_chunk_at)

                middle = chunks[len(chunks) // 2]["seq"]
                snapshot = t.ok("pty_attach", {"ptyId": pty, "afterSeq": middle})
                self.assertEqual(list(snapshot), ["backendId", "headSeq", "firstSeq", "truncated", "chunks",
                                                  "running", "exitCode", "environmentToken"])
                self.assertEqual(snapshot["environmentToken"], token)
                self.assertEqual(snapshot["chunks"], [c for c in chunks if c["seq"] > middle])
                self.assertEqual((snapshot["headSeq"], snapshot["firstSeq"], snapshot["truncated"]),
                                 (len(chunks) + 1, 1, False))
                self.assertEqual((snapshot["running"], snapshot["exitCode"]), (False, 3))

                t.ok("pty_kill", {"ptyId": pty})
                self.assertEqual(t.call("pty_attach", {"ptyId": pty})["error"]["detail"], "pty not found: " + pty)

    def test_command_line_access_keys_move_delete_and_snapshot(self):
        for shell in SHELLS:
            with self.subTest(shell=shell), Headless() as h:
                t = TerminalClient(h)
                pty = t.create(shutil.which(shell))
                t.wait_output(pty, ESC + "]633;OmbrelFreeType;ready;")
                t.write(pty, "echo abXY")
                t.wait_output(pty, "XY")
                t.write(pty, "\x1e\x1dL\x1e\x1dL\x1e\x1dD\x1e\x1dQ")
                record = re.compile(ESC + r"\]633;OmbrelFreeType;snapshot;(\d+):(\d+);([^;]*);([^\x07]*)\x07")
                # The record may arrive split over two chunks: wait for all of it.
                t.wait_for(lambda: record.search(t.output(pty)), what="snapshot record")
                self.assertEqual(record.search(t.output(pty)).groups()[1:], ("1", "echo%20ab", "Y"))

    def test_user_startup_files_run_and_hooks_see_the_last_status(self):
        with Headless() as h:
            with open(os.path.join(h.home, ".bashrc"), "w") as f:
                f.write("PROMPT_COMMAND='echo \"user-pc=$?\"'\nPS1='U$ '\n")
            with open(os.path.join(h.home, ".zshrc"), "w") as f:
                f.write("precmd() { echo \"user-zpc=$?\"; }\n")
            t = TerminalClient(h)
            bash = t.create(shutil.which("bash"))
            zsh = t.create(shutil.which("zsh"))
            for pty, marker in [(bash, "user-pc=5"), (zsh, "user-zpc=5")]:
                prompt_ready(t, pty)
                t.write(pty, "(exit 5)\n")
                t.wait_output(pty, marker)
                t.wait_output(pty, ESC + "]133;D;5" + BEL)
            self.assertIn(ESC + "]133;A" + BEL + "U$ " + ESC + "]133;B" + BEL, t.output(bash))

    def test_bash_reads_login_files_only_as_a_login_shell_then_runs_the_startup_script(self):
        with Headless() as h:
            for name in [".bash_profile", ".bashrc"]:
                with open(os.path.join(h.home, name), "w") as f:
                    f.write("echo from%s\n" % name)
            t = TerminalClient(h)
            for login, read, skipped in [(True, "from.bash_profile", "from.bashrc"),
                                         (False, "from.bashrc", "from.bash_profile")]:
                pty = t.create(shutil.which("bash"), loginShell=login, startupScript="echo startup-$((2*2))")
                t.wait_output(pty, "startup-4")
                self.assertIn(read, t.output(pty))
                self.assertNotIn(skipped, t.output(pty))

    def test_fish_restores_path_as_a_list(self):
        with Headless() as h:
            t = TerminalClient(h)
            pty = t.create(shutil.which("fish"), environmentNames=["PATH"],
                           environmentRestore={"PATH": "/usr/bin:/bin:/opt/with space"})
            prompt_ready(t, pty)
            t.write(pty, "printf 'n=%s last=%s\\n' (count $PATH) $PATH[-1]\n")
            t.wait_output(pty, "n=3 last=/opt/with space")

    def test_zsh_runs_the_startup_script_from_its_first_prompt(self):
        for login in [False, True]:
            with self.subTest(login=login), Headless() as h:
                t = TerminalClient(h)
                pty = t.create(shutil.which("zsh"), loginShell=login, env=[["TMPDIR", h.home]],
                               startupScript="print -r -- started-$((6*7))\r\n[[ -o login ]] && print -r -- is-login")
                t.wait_output(pty, "started-42")
                t.write(pty, "print -r -- zd=${ZDOTDIR-unset} done-$((1+1))\n")
                t.wait_output(pty, "zd=unset done-2")
                self.assertEqual("is-login" in t.output(pty).replace("print -r -- is-login", ""), login)
                # The private startup directory is gone once the shell is up.
                self.assertEqual([n for n in os.listdir(h.home) if n.startswith("ombrel-shell.")], [])


class SecretFilterTest(unittest.TestCase):
    def test_the_environment_token_is_in_no_command_line_nor_in_what_the_shell_starts(self):
        for shell in SHELLS:
            with self.subTest(shell=shell), Headless() as h:
                t = TerminalClient(h)
                pty = t.create(shutil.which(shell), environmentNames=["IT_VALUE"])
                token = t.ok("pty_attach", {"ptyId": pty, "afterSeq": None})["environmentToken"]
                t.wait_output(pty, ESC + "]633;OmbrelEnv;" + token + ";end" + BEL)
                self.assertEqual(command_lines_holding(token), [])
                t.write(pty, 'printenv OMBREL_SHELL_TOKEN >/dev/null || echo no-token-""here\n')
                t.wait_output(pty, "no-token-here")

    def test_blacklist_report_never_prints_secret_names_or_values(self):
        env = [["GITHUB_TOKEN", "ghp-it-secret"], ["AWS_SECRET_ACCESS_KEY", "aws-it-secret"],
               ["DB_PASSWORD", "db-it-secret"], ["DB_PASS", "pass-it-secret"], ["PGPASS", "pg-it-secret"],
               ["SLACK_WEBHOOK_URL", "https://hooks.example/hook-it-secret"],
               ["IT_DATABASE_URL", "postgres://app:url-it-secret@db.example/app"],
               ["IT_PLAIN", "plain value"], ["IT_EXCLUDED", "x"]]
        for shell in SHELLS:
            with self.subTest(shell=shell), Headless() as h:
                t = TerminalClient(h)
                pty = t.create(shutil.which(shell), env=env, environmentMode="blacklist",
                               environmentNames=["IT_EXCLUDED"])
                token = t.ok("pty_attach", {"ptyId": pty, "afterSeq": None})["environmentToken"]
                t.wait_output(pty, ESC + "]633;OmbrelEnv;" + token + ";end" + BEL)
                out = t.output(pty)
                reported = re.findall(ESC + r"\]633;OmbrelEnv;" + token + r";([^;\x07]+);", out)
                self.assertIn("IT_PLAIN", reported)
                self.assertIn(ESC + "]633;OmbrelEnv;" + token + ";IT_PLAIN;plain%20value" + BEL, out)
                self.assertNotIn("IT_EXCLUDED", reported)
                for name in reported:
                    self.assertFalse(any(f in name.upper() for f in FORBIDDEN), name)
                    self.assertFalse(name.upper().startswith(("SSH_", "OMBREL_", "LD_", "BASH", "PS")), name)
                for secret in ["ghp-it-secret", "aws-it-secret", "db-it-secret", "pass-it-secret", "pg-it-secret",
                               "hook-it-secret", "url-it-secret"]:
                    self.assertNotIn(secret, out)


class SpawnTest(unittest.TestCase):
    def test_creation_and_lookup_failures(self):
        with Headless() as h:
            t = TerminalClient(h)
            cases = [
                ({"shell": "   "}, "shell command is empty"),
                ({"shell": "''"}, "shell command is empty"),
                ({"shell": "echo 'open"}, "invalid shell command: missing closing quote"),
                ({"shell": "/bin/sh", "cwd": "~/no-such-dir"},
                 "working directory does not exist: " + os.path.join(h.home, "no-such-dir")),
                ({"shell": "/bin/sh", "cwd": "/no/such/dir"}, "working directory does not exist: /no/such/dir"),
                ({"shell": "no-such-program-it"}, "failed to spawn no-such-program-it: No such file or directory"),
            ]
            for extra, detail in cases:
                args = {"cols": 80, "rows": 24, "env": []}
                args.update(extra)
                self.assertEqual(t.call("pty_create", args)["error"], {"code": "error.fallback", "detail": detail})
            bad_env = t.call("pty_create", {"shell": "/bin/sh", "cols": 1, "rows": 1, "env": [["A", "1", "2"]]})
            self.assertTrue(bad_env["error"].startswith("invalid argument `env` for command `pty_create`"))
            for cmd, args in [("pty_write", {"ptyId": "nope", "data": "x"}),
                              ("pty_resize", {"ptyId": "nope", "cols": 1, "rows": 1}),
                              ("pty_attach", {"ptyId": "nope"})]:
                self.assertEqual(t.call(cmd, args)["error"]["detail"], "pty not found: nope")
            self.assertEqual(t.call("terminal_output_subscribe", {"backendId": "nope", "consumerId": "c"})["error"],
                             {"code": "error.fallback", "detail": "terminal not found: nope"})
            for cmd, args in [("pty_foreground_cwd", {"ptyId": "nope"}), ("pty_kill", {"ptyId": "nope"}),
                              ("pty_detach", {"ptyId": "nope"}),
                              ("terminal_output_ack", {"backendId": "nope", "consumerId": "c", "seq": 1}),
                              ("terminal_output_detach", {"backendId": "nope", "consumerId": "c"})]:
                self.assertEqual(t.call(cmd, args), {"id": h._next_id, "ok": None})

    def test_plain_programs_defaults_startup_input_and_paths(self):
        saved = {k: os.environ.pop(k) for k in ["TERM", "COLORTERM", "LANG", "LC_ALL"] if k in os.environ}
        try:
            with Headless() as h:
                t = TerminalClient(h)
                # A path with a blank names one program; the startup script is typed, CR LF made LF.
                folder = os.path.join(h.home, "my shell")
                os.makedirs(folder)
                os.symlink("/bin/sh", os.path.join(folder, "sh"))
                pty = t.create(os.path.join(folder, "sh"), cwd="~", env=[["term", "x"]],
                               startupScript="echo one-$((1+1))\r\necho two-$((2+1))")
                t.wait_output(pty, "two-3")
                t.write(pty, 'echo "T=${TERM-unset} C=$COLORTERM L=$LANG D=$(pwd)"\n')
                t.wait_output(pty, "T=unset C=truecolor L=%s D=%s" % (default_locale(), h.home))
                self.assertIn("one-2", t.output(pty))

                # Two words bypass the launcher; loginShell appends -l.
                zsh = t.create("zsh -f", loginShell=True, env=[["LANG", "C.UTF-8"]])
                t.write(zsh, "[[ -o login ]] && echo login-$((40+2)); echo L=$LANG\n")
                t.wait_output(zsh, "login-42")
                t.wait_output(zsh, "L=C.UTF-8")
                self.assertNotIn(ESC + "]133;", t.output(zsh))

                t.write(pty, "cd /tmp\n")
                t.wait_for(lambda: t.ok("pty_foreground_cwd", {"ptyId": pty}) == "/tmp", what="cwd /tmp")
        finally:
            os.environ.update(saved)


class KillTest(unittest.TestCase):
    def test_kill_ends_every_process_the_shell_started(self):
        with Headless() as h:
            t = TerminalClient(h)
            pty = t.create(shutil.which("bash"))
            prompt_ready(t, pty)
            t.write(pty, "sleep 1000 & echo bg1=$!; setsid sh -c 'echo bg2=$$; exec sleep 1001' &\n")
            t.wait_for(lambda: re.search(r"bg2=(\d+)", t.output(pty)), what="background pids")
            pids = [int(p) for p in re.findall(r"bg\d=(\d+)", t.output(pty))]
            self.assertEqual(len(pids), 2)
            self.assertFalse(any(process_gone(p) for p in pids))
            t.ok("pty_kill", {"ptyId": pty})
            t.wait_for(lambda: t.exits(pty), what="exit event after kill")
            for pid in pids:
                self.assertTrue(wait_gone(pid), pid)
            self.assertEqual(t.call("pty_write", {"ptyId": pty, "data": "x"})["error"]["detail"],
                             "pty not found: " + pty)

    def test_driver_kills_terminals_when_its_input_ends(self):
        with Headless() as h:
            t = TerminalClient(h)
            pty = t.create(shutil.which("bash"))
            prompt_ready(t, pty)
            t.write(pty, "sleep 1000 & echo bg=$!\n")
            t.wait_for(lambda: re.search(r"bg=(\d+)", t.output(pty)), what="background pid")
            pid = int(re.search(r"bg=(\d+)", t.output(pty)).group(1))
            status, rest = h.close()
            self.assertEqual(status, 0)
            self.assertTrue(wait_gone(pid))
            self.assertIn({"event": "pty://%s/exit" % pty, "payload": 128 + signal.SIGKILL}, rest)


class FlowControlTest(unittest.TestCase):
    WINDOW = 262144
    # A batch closes once it holds 65,536 bytes, and its last chunk can hold up to 64 KiB.
    BATCH = 65536 + 65536

    def test_a_silent_consumer_stalls_the_child_and_acks_resume_it(self):
        with Headless() as h:
            t = TerminalClient(h)
            flood = t.create("/bin/sh")
            t.ok("terminal_output_subscribe", {"backendId": flood, "consumerId": "view"})
            t.write(flood, "yes flood-0123456789abcdefghijklmnopqrstuvwxyz | head -c 8000000; echo FLOOD-DONE\n")
            t.wait_for(lambda: t.emitted_bytes(flood) >= self.WINDOW, what="a full window")
            held = t.settle(lambda: t.emitted_bytes(flood))
            self.assertLessEqual(held, self.WINDOW + self.BATCH)

            # Another terminal is not held up meanwhile.
            other = t.create("/bin/sh")
            t.write(other, "echo other-$((3*3))\n")
            t.wait_output(other, "other-9", timeout=30)

            last_seq = t.chunks(flood)[-1]["seq"]
            t.ok("terminal_output_ack", {"backendId": flood, "consumerId": "intruder", "seq": last_seq})
            self.assertEqual(t.settle(lambda: t.emitted_bytes(flood), quiet=0.5), held)
            t.ok("terminal_output_ack", {"backendId": flood, "consumerId": "view", "seq": last_seq})
            t.wait_for(lambda: t.emitted_bytes(flood) >= held + self.WINDOW, what="the next window")
            resumed = t.settle(lambda: t.emitted_bytes(flood))
            self.assertGreater(resumed, held)
            self.assertLessEqual(resumed - held, self.WINDOW + self.BATCH)

            t.ok("terminal_output_detach", {"backendId": flood, "consumerId": "view"})
            t.wait_output(flood, "FLOOD-DONE", timeout=60)
            chunks = t.chunks(flood)
            self.assertEqual([c["seq"] for c in chunks], list(range(1, len(chunks) + 1)))

    def test_without_a_consumer_output_flows_unpaced(self):
        with Headless() as h:
            t = TerminalClient(h)
            pty = t.create("/bin/sh")
            t.write(pty, "stty -echo; head -c 3000000 /dev/zero | tr '\\0' a; echo; echo DONE-$((1+1))\n")
            t.wait_output(pty, "DONE-2", timeout=60)
            self.assertEqual(t.output(pty).count("a" * 1000), 3000)


class RecordingTest(unittest.TestCase):
    def test_three_formats_of_a_real_terminal(self):
        with Headless() as h:
            t = TerminalClient(h)
            pty = t.create(shutil.which("bash"))
            prompt_ready(t, pty)
            base = os.path.join(h.home, "recordings", "new")
            recorders = {}
            for fmt in ["plain", "timestamped", "cast"]:
                recorders[fmt] = t.ok("recorder_start", {
                    "backendId": pty, "kind": "pty", "format": fmt, "path": os.path.join(base, "r." + fmt),
                    "cols": 100, "rows": 30, "env": [["B", "2"], ["A", "1"], ["B", "3"]]})
            started = [e["payload"] for e in t.events if e["event"] == "recorder://started"]
            self.assertEqual(started[0], {"recorder_id": recorders["plain"], "backend_id": pty, "kind": "pty",
                                          "path": os.path.join(base, "r.plain")})
            t.write(pty, "printf 'rec-%s\\n' one two; exit 0\n")
            t.wait_for(lambda: t.exits(pty), what="exit")

            summaries = {fmt: t.ok("recorder_stop", {"recorderId": rid}) for fmt, rid in recorders.items()}
            chunks = {c["seq"]: c["data"] for c in t.ok("pty_attach", {"ptyId": pty})["chunks"]}
            for fmt, summary in summaries.items():
                self.assertEqual(list(summary), ["recorderId", "backendId", "kind", "path", "bytesWritten",
                                                 "chunksWritten", "lastSeq", "stopped", "elapsedMs"])
                self.assertTrue(summary["stopped"])
                self.assertEqual(summary["lastSeq"], max(chunks))
            summary = summaries["plain"]
            recorded = [chunks[s] for s in range(summary["lastSeq"] - summary["chunksWritten"] + 1,
                                                 summary["lastSeq"] + 1)]
            expected = "".join(recorded)
            self.assertEqual(summary["bytesWritten"], len(expected.encode("utf-8")))
            self.assertIn("rec-two", expected)

            def read(fmt):
                with open(os.path.join(base, "r." + fmt), encoding="utf-8", newline="") as f:
                    return f.read()

            self.assertEqual(read("plain"), expected)
            stamped = re.findall(r"\[\d\d:\d\d:\d\d\.\d\d\d\] (.*?) \[seq=(\d+)\]\n", read("timestamped"), re.S)
            self.assertEqual("".join(d for d, _ in stamped), expected)
            first = summary["lastSeq"] - summary["chunksWritten"] + 1
            self.assertEqual([int(s) for _, s in stamped], list(range(first, summary["lastSeq"] + 1)))

            cast = read("cast")
            header, *lines = cast.split("\n")
            self.assertRegex(header, r'^\{"env":\{"A":"1","B":"3"\},"height":30,"timestamp":\d+,"version":2,'
                                     r'"width":100\}$')
            self.assertEqual(lines[-1], "")
            events = [json.loads(line) for line in lines[:-1]]
            self.assertTrue(all(e[1] == "o" and isinstance(e[0], float) for e in events))
            self.assertEqual([e[0] for e in events], sorted(e[0] for e in events))
            self.assertEqual("".join(e[2] for e in events), expected)
            self.assertEqual(t.ok("cast_load", {"path": os.path.join(base, "r.cast")}), cast)

            stopped = [e["payload"] for e in t.events if e["event"] == "recorder://stopped"]
            self.assertEqual(stopped[0], {"recorder_id": recorders["plain"], "backend_id": pty, "kind": "pty",
                                          "path": os.path.join(base, "r.plain"),
                                          "bytes_written": summary["bytesWritten"],
                                          "chunks_written": summary["chunksWritten"]})
            again = t.ok("recorder_stop", {"recorderId": recorders["plain"]})
            self.assertEqual({k: again[k] for k in ["bytesWritten", "chunksWritten", "lastSeq", "stopped"]},
                             {k: summary[k] for k in ["bytesWritten", "chunksWritten", "lastSeq", "stopped"]})
            status = t.ok("recorder_status", {"recorderId": recorders["plain"]})
            self.assertFalse(status["recording"])
            self.assertEqual(t.ok("recorder_forget", {"recorderId": recorders["plain"]}), None)
            self.assertEqual(t.call("recorder_status", {"recorderId": recorders["plain"]})["error"]["detail"],
                             "recorder not found: " + recorders["plain"])
            self.assertEqual(t.ok("recorder_forget", {"recorderId": "never"}), None)

    def test_command_failures(self):
        with Headless() as h:
            t = TerminalClient(h)
            start = {"backendId": "x", "kind": "pty", "format": "plain", "path": ""}
            self.assertEqual(t.call("recorder_start", start)["error"]["detail"], "recorder path is empty")
            bad = dict(start, format="html", path="/tmp/x")
            self.assertTrue(t.call("recorder_start", bad)["error"].startswith("invalid argument `format`"))
            self.assertEqual(t.call("recorder_stop", {"recorderId": "r"})["error"]["detail"], "recorder not found: r")
            missing = os.path.join(h.home, "missing.cast")
            self.assertEqual(t.call("cast_load", {"path": missing})["error"]["detail"],
                             "stat %s failed: No such file or directory" % missing)
            big = os.path.join(h.home, "big.cast")
            with open(big, "wb") as f:
                f.truncate(67108865)
            self.assertEqual(t.call("cast_load", {"path": big})["error"]["detail"],
                             "cast file too large: 67108865 bytes (max 67108864)")

    def test_paths_that_are_no_regular_files_are_refused_at_once(self):
        # Both commands run on the main thread: waiting on a FIFO or reading an endless device
        # would hold up every later command.
        with Headless() as h:
            t = TerminalClient(h)
            fifo = os.path.join(h.home, "fifo")
            os.mkfifo(fifo)
            start = {"backendId": "x", "kind": "pty", "format": "plain"}

            def refused(cmd, args, detail):
                self.assertEqual(t.call(cmd, args, timeout=30)["error"]["detail"], detail)
                self.assertEqual(t.call("recorder_status", {"recorderId": "r"}, timeout=30)["error"]["detail"],
                                 "recorder not found: r")

            refused("cast_load", {"path": fifo}, "read %s failed: not a regular file" % fifo)
            refused("cast_load", {"path": "/dev/zero"}, "read /dev/zero failed: not a regular file")
            refused("recorder_start", dict(start, path=h.home), "open(%s) failed: Is a directory" % h.home)
            refused("recorder_start", dict(start, path=fifo), "open(%s) failed: not a regular file" % fifo)
            # With a reader on the other end the FIFO opens for writing, and is refused by its kind.
            reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
            self.addCleanup(os.close, reader)
            refused("recorder_start", dict(start, path=fifo), "open(%s) failed: not a regular file" % fifo)


if __name__ == "__main__":
    unittest.main()
