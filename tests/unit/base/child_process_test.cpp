/*
 * Tests run_child, which runs a program with arguments and empty standard input and captures
 * stdout and stderr separately. It reports a ChildExit that is either an exit code or a signal,
 * kills a child past its time limit with SIGKILL, and keeps at most output_limit bytes. Also tests
 * exit_status_words and lossy UTF-8 decoding.
 */
#include "base/child_process.hpp"

#include <chrono>

#include <gtest/gtest.h>
#include <signal.h>

#include "base/lossy_utf8.hpp"

namespace ombrel {
namespace {

using namespace std::chrono_literals;

TEST(ChildProcess, CapturesBothStreamsWithEmptyInput) {
  // cat ends at once only because standard input is empty and closed.
  auto run = run_child("sh", {"-c", "cat; printf out; printf err >&2; exit 3"});
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->out, "out");
  EXPECT_EQ(run->err, "err");
  EXPECT_FALSE(run->exit.success());
  EXPECT_EQ(exit_status_words(run->exit), "exit status: 3");
  EXPECT_FALSE(run->timed_out);
}

// The 10 s bound shows the kill does not wait for the 30 s sleep.
TEST(ChildProcess, KillsAChildThatOutlivesItsLimit) {
  const auto start = std::chrono::steady_clock::now();
  // Like ssh-keygen blocked opening a FIFO: it never ends by itself.
  auto run = run_child("sh", {"-c", "exec sleep 30"},
                       ChildOptions{.time_limit = 200ms, .output_limit = 1024});
  ASSERT_TRUE(run) << run.error();
  EXPECT_TRUE(run->timed_out);
  EXPECT_TRUE(run->exit.signaled);
  EXPECT_EQ(run->exit.code, SIGKILL);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(ChildProcess, SignalsAreNamedAndSigpipeIsNotInherited) {
  // The core ignores SIGPIPE; a child must still die of it.
  ::signal(SIGPIPE, SIG_IGN);
  auto piped = run_child("sh", {"-c", "kill -PIPE $$"});
  ::signal(SIGPIPE, SIG_DFL);
  ASSERT_TRUE(piped) << piped.error();
  EXPECT_EQ(exit_status_words(piped->exit), "signal: 13 (SIGPIPE)");
  EXPECT_EQ(exit_status_words(ChildExit{.signaled = true, .code = SIGTERM, .core_dumped = false}),
            "signal: 15 (SIGTERM)");
  EXPECT_EQ(exit_status_words(ChildExit{.signaled = true, .code = SIGABRT, .core_dumped = true}),
            "signal: 6 (SIGABRT) (core dumped)");
}

// The error is the system's description of the failure. An embedded NUL in an argument gives
// EINVAL.
TEST(ChildProcess, StartFailuresAreTheSystemsDescription) {
  auto missing = run_child("ombrel-no-such-program", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
  auto with_nul = run_child("true", {std::string("a\0b", 3)});
  ASSERT_FALSE(with_nul);
  EXPECT_EQ(with_nul.error(), "Invalid argument");
}

// Output past the limit is read and dropped rather than left in the pipe, so head is not blocked
// and exits with 0.
TEST(ChildProcess, KeepsOnlyTheOutputLimitButDrainsTheRest) {
  auto run = run_child("sh", {"-c", "head -c 200000 /dev/zero"},
                       ChildOptions{.time_limit = std::nullopt, .output_limit = 10});
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->out.size(), 10u);
  EXPECT_TRUE(run->exit.success());
}

// Each maximal ill-formed subpart becomes one U+FFFD. A cut-short sequence is one subpart, while
// bytes that can never start or continue a valid sequence are replaced one by one.
TEST(LossyUtf8, ReplacesEachMaximalIllFormedSubpart) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"ok 中文", "ok 中文"},
      {"a\xff"
       "b",
       "a\uFFFD"
       "b"},
      {"\xe4\xb8", "\uFFFD"},  // a cut-short sequence is one subpart
      {"\xe4\xb8"
       "x",
       "\uFFFD"
       "x"},
      {"\xc0\xaf", "\uFFFD\uFFFD"},            // overlong lead bytes never start a sequence
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},  // surrogates
      {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xf0\x9f\x98\x80", "\U0001F600"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_utf8_lossy(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace ombrel
