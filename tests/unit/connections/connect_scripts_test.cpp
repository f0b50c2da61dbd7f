/*
 * Tests run_pre_connect_script against a real shell. Each test runs a script on the app's runtime
 * under a time limit. It then checks that the pty registry holds the same ids it held when the
 * fixture was built. Scripts write into a temporary directory, either a marker file or their own
 * shell pid via $$, so a test can see what ran and whether the process ended after a timeout or a
 * dropped wait.
 */
#include "connections/connect_scripts.hpp"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/run_within.hpp"
#include "commands/command_table.hpp"
#include "terminal/pty_registry.hpp"
#include "tests/support/command_harness.hpp"
#include "tests/support/run_sync.hpp"
#include "tests/support/temp_dir.hpp"

namespace ombrel::connections {
namespace {

using std::chrono::milliseconds;

// Only the pre-connect limit varies per test; the 25 ms poll and the 1000 ms post-connect value
// are the same in every test.
ConnectScriptLimits limits(milliseconds pre_connect) {
  return {.pre_connect = pre_connect, .poll = milliseconds(25), .post_connect = milliseconds(1000)};
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Signal 0 sends nothing, so kill returns 0 only while the pid still exists and may be signalled.
bool process_alive(pid_t pid) { return ::kill(pid, 0) == 0; }

// Polls every 20 ms until the process is gone or the limit passes, then checks once more, so a
// process that ends right at the deadline still counts.
bool ends_within(pid_t pid, milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (process_alive(pid) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(20));
  return !process_alive(pid);
}

class PreConnectScript : public ::testing::Test {
 protected:
  test::CommandHarness harness_{commands::build_command_table()};
  test::TempDir dir_;
  // Captured when the fixture is built, so each test compares against the terminals that existed
  // before its own run.
  std::vector<std::string> terminals_before_ = terminal::pty_sessions().ids();

  // Blocks the test thread until the script's awaitable completes on the app runtime.
  void run(std::string script, milliseconds limit) {
    test::run_sync(harness_.app().runtime(),
                   run_pre_connect_script(harness_.app(), std::move(script), limits(limit)));
  }
  // std::stol throws on an empty or missing pid file, which fails the test rather than reading a
  // bogus pid.
  pid_t script_pid() { return static_cast<pid_t>(std::stol(read_text(dir_.path() / "pid"))); }
};

TEST_F(PreConnectScript, RunsTheTrimmedScriptToItsEndAndLeavesNoTerminal) {
  const auto marker = dir_.path() / "marker";
  // The command is wrapped in leading and trailing spaces and line feeds; the marker holding "ran"
  // shows the trimmed command still ran.
  run("\n  echo ran > '" + marker.string() + "'  \n", std::chrono::seconds(20));
  EXPECT_EQ(read_text(marker), "ran\n");
  EXPECT_EQ(terminal::pty_sessions().ids(), terminals_before_);
}

TEST_F(PreConnectScript, GivesUpAtTheLimitAndEndsTheScriptsProcesses) {
  // The script records its pid and then sleeps 60 s, far past the 1500 ms limit, so the run must
  // return at the limit and its shell must be gone within 5 s.
  run("echo $$ > '" + (dir_.path() / "pid").string() + "'; sleep 60", milliseconds(1500));
  EXPECT_EQ(terminal::pty_sessions().ids(), terminals_before_);
  EXPECT_TRUE(ends_within(script_pid(), std::chrono::seconds(5)));
}

TEST_F(PreConnectScript, ADroppedWaitStillEndsTheTerminal) {
  const auto pid_file = dir_.path() / "pid";
  auto attempt = [&]() -> asio::awaitable<bool> {
    co_await run_pre_connect_script(harness_.app(),
                                    "echo $$ > '" + pid_file.string() + "'; sleep 60",
                                    limits(std::chrono::seconds(30)));
    co_return true;
  };
  // The script's own limit is 30 s, so it is run_within's 1500 ms that drops the wait; an empty
  // result confirms it was dropped, and cleanup must still happen.
  auto finished =
      test::run_sync(harness_.app().runtime(), run_within(milliseconds(1500), attempt()));
  EXPECT_FALSE(finished.has_value());
  EXPECT_EQ(terminal::pty_sessions().ids(), terminals_before_);
  EXPECT_TRUE(ends_within(script_pid(), std::chrono::seconds(5)));
}

TEST_F(PreConnectScript, ABlankScriptStartsNothing) {
  // Spaces, a tab and a line feed only: no terminal may appear.
  run(" \t\n ", std::chrono::seconds(5));
  EXPECT_EQ(terminal::pty_sessions().ids(), terminals_before_);
}

}  // namespace
}  // namespace ombrel::connections
