/*
 * Tests the process tools: parsing ps output into entries, reading the exit marker a remote
 * command echoes, and the kill sequence run against a FakeRemote. Killing sends TERM, then a
 * polling loop that reports whether the pid is gone, then KILL only when the pid may still be
 * alive. Each step's output is read through marker lines, and each step has its own time limit.
 * The helpers below run one kill per call on a fresh Runtime and keep its result for comparison.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hosttools/process_commands.hpp"
#include "hosttools/process_table.hpp"
#include "tests/support/run_sync.hpp"
#include "tests/unit/hosttools/fake_remote.hpp"

namespace ombrel::hosttools {
namespace {

using test::FakeRemote;

TEST(ProcessTable, PsLinesBecomeEntriesAndTheRestIsSkipped) {
  // The header line is dropped because its pid is not a number. A leading + is accepted, args
  // words are joined by single spaces, and a line with no args word gets empty args.
  const auto entries = parse_ps_output(
      "  PID USER %CPU %MEM ELAPSED COMMAND ARGS\n"
      "  812 alice   0.3  1.2    01:02:03 nginx   nginx:  worker     process\r\n"
      "\n"
      "+7 bob 0 0 5 sh\n"
      "9 carol 1 2 3\n"                // five words
      "x root 0 0 1 init init\n"       // pid not a number
      "10 root a 0 1 init init\n"      // pcpu not a number
      "11 root 0 - 1 init init\n"      // pmem not a number
      "4294967296 root 0 0 1 a b\n");  // pid above 32 bits
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0],
            (ProcessEntry{812, "alice", 0.3f, 1.2f, "01:02:03", "nginx", "nginx: worker process"}));
  EXPECT_EQ(entries[1], (ProcessEntry{7, "bob", 0, 0, "5", "sh", ""}));
  EXPECT_TRUE(parse_ps_output("").empty());
  // 0.3 travels as 0.3, not as the double nearest the float.
  EXPECT_EQ(
      to_json(entries[0]).dump(),
      R"({"pid":812,"user":"alice","pcpu":0.3,"pmem":1.2,"etime":"01:02:03","comm":"nginx","args":"nginx: worker process"})");
}

TEST(ProcessTable, TheFirstMarkerLineDecides) {
  // The marker line is trimmed before its number is read. The first line with the marker decides,
  // so an empty value there gives nullopt even when a later line is valid.
  EXPECT_EQ(parse_exit_marker("oops\n  __TERM_EXIT= 2 \n", "__TERM_EXIT="), 2);
  EXPECT_EQ(parse_exit_marker("__TERM_EXIT=-1", "__TERM_EXIT="), -1);
  EXPECT_EQ(parse_exit_marker("__TERM_EXIT=\n__TERM_EXIT=0\n", "__TERM_EXIT="), std::nullopt);
  EXPECT_EQ(parse_exit_marker("kill: no such process\n", "__TERM_EXIT="), std::nullopt);
}

struct KillRun {
  FakeRemote remote;
  Expected<std::string, AppError> result = std::string();
};

std::string text_of(const Expected<std::string, AppError>& result) {
  return result ? *result : "error " + format_app_error(result.error());
}

// grace stays unset unless a test passes milliseconds.
void kill(KillRun& k, std::uint32_t pid, std::optional<std::uint64_t> grace = std::nullopt) {
  Runtime runtime;
  k.result = ombrel::test::run_sync(runtime, kill_process_with(k.remote.run(), pid, grace));
}

TEST(KillProcess, TermThenWaitThenKillWithTheirLimits) {
  KillRun gone;
  gone.remote.answer("__TERM_EXIT=0\n").answer("__GONE=1\n");
  kill(gone, 812);
  EXPECT_EQ(text_of(gone.result), "TERM pid 812");
  ASSERT_EQ(gone.remote.sent.size(), 2u);
  // TERM and KILL each run with a 5-second limit and echo their exit status after a marker.
  EXPECT_EQ(gone.remote.sent[0], (FakeRemote::Sent{"kill -TERM 812 2>&1; echo __TERM_EXIT=$?", 5}));
  EXPECT_EQ(gone.remote.sent[1].command,
            "for i in $(seq 1 5); do if kill -0 812 2>/dev/null; then sleep 0.2; else echo "
            "__GONE=1; exit 0; fi; done; echo __ALIVE=1");
  EXPECT_EQ(gone.remote.sent[1].limit_secs, 3u);

  KillRun stubborn;
  stubborn.remote.answer("__TERM_EXIT=2\n").answer("__ALIVE=1\n").answer("__KILL_EXIT=0\n");
  // The wait limit grows with the grace: 100 ms gives 2 seconds and 10000 ms gives 12.
  kill(stubborn, 9, 50);
  EXPECT_EQ(text_of(stubborn.result), "TERM then KILL pid 9");
  ASSERT_EQ(stubborn.remote.sent.size(), 3u);
  EXPECT_EQ(stubborn.remote.sent[1].limit_secs, 2u);  // 50 ms is raised to 100
  EXPECT_EQ(stubborn.remote.sent[2],
            (FakeRemote::Sent{"kill -KILL 9 2>&1; echo __KILL_EXIT=$?", 5}));

  EXPECT_EQ(kill_wait_limit_secs(10000), 12u);
}

TEST(KillProcess, FailuresNameTheirStep) {
  struct Case {
    std::vector<std::string> outputs;
    std::string error;
    std::size_t runs;
  };
  // A TERM exit of 1 stops at once as proc.permission_denied, and an unreadable first marker stops
  // as kill_failed. A wait answering neither __GONE nor __ALIVE still goes on to KILL, whose
  // missing marker fails the same way.
  const Case cases[] = {
      {{"kill: (5) - No such process\n__TERM_EXIT=1\n"}, "proc.permission_denied", 1},
      {{"__TERM_EXIT=x\n__TERM_EXIT=0\n"},
       "proc.kill_failed: TERM did not report exit code (stderr=)",
       1},
      {{"__TERM_EXIT=0", "__ALIVE=1", "__KILL_EXIT=1"},
       "proc.permission_denied: KILL refused on pid 5 ()",
       3},
      {{"__TERM_EXIT=0", "", ""}, "proc.kill_failed: KILL did not report exit code (stderr=)", 3},
  };
  for (const Case& c : cases) {
    KillRun k;
    for (const auto& out : c.outputs) k.remote.answer(out);
    kill(k, 5);
    ASSERT_FALSE(k.result) << c.error;
    EXPECT_EQ(format_app_error(k.result.error()), c.error);
    EXPECT_EQ(k.remote.sent.size(), c.runs) << c.error;
  }
  // A failed wait sends no KILL.
  KillRun timed_out;
  // The wait's transport error is passed through as it is, and no KILL follows.
  timed_out.remote.answer("__TERM_EXIT=0").fail("command timed out after 3s");
  kill(timed_out, 5);
  EXPECT_EQ(format_app_error(timed_out.result.error()),
            "error.fallback: command timed out after 3s");
  EXPECT_EQ(timed_out.remote.sent.size(), 2u);
}

TEST(KillProcess, PidsTheRemoteKillWouldReadAsZeroOrNegativeSendNothing) {
  // Pids of 0 and from 2^31 up are refused before anything is sent; 2147483647 is the largest one
  // accepted.
  for (std::uint32_t pid : {0u, 2147483648u, 4294967295u}) {
    KillRun k;
    kill(k, pid);
    ASSERT_FALSE(k.result);
    EXPECT_EQ(k.result.error(), (AppError{ErrorCode::kProcInvalidPid, std::to_string(pid)}));
    EXPECT_TRUE(k.remote.sent.empty());
  }
  KillRun largest;
  largest.remote.answer("__TERM_EXIT=0").answer("__GONE=1");
  kill(largest, 2147483647u);
  EXPECT_EQ(text_of(largest.result), "TERM pid 2147483647");
}

TEST(ListProcesses, ANonZeroPsExitIsReported) {
  FakeRemote remote;
  // A non-zero ps exit becomes proc.ps_failed with stderr trimmed; ps runs with a 15-second limit.
  remote.answer("", 1, " ps: bad option \n");
  Runtime runtime;
  const auto listed = ombrel::test::run_sync(runtime, list_processes_with(remote.run()));
  ASSERT_FALSE(listed);
  EXPECT_EQ(format_app_error(listed.error()), "proc.ps_failed: exit=1 stderr=ps: bad option");
  EXPECT_EQ(remote.sent[0], (FakeRemote::Sent{std::string(kPsCommand), 15}));
}

}  // namespace
}  // namespace ombrel::hosttools
