/*
 * Tests the PTY input writer against a real pseudo-terminal pair in raw mode. Writes must reach
 * the slave in order. A program that never reads must make write fail quickly instead of blocking.
 * A single write larger than the queue limit is taken only when nothing is queued ahead of it. A
 * failed background write is reported by a later call. The writer's optional second argument is
 * its queue limit in bytes.
 */
#include "terminal/pty_input_writer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace ombrel::terminal {
namespace {

// A raw pseudo-terminal pair: what the writer puts into the master arrives at the slave.
struct PtyPair {
  PtyPair() {
    // O_NOCTTY keeps the pair from becoming the test's controlling terminal; grantpt and unlockpt
    // must succeed before the slave can be opened by name.
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(master, 0);
    EXPECT_EQ(::grantpt(master), 0);
    EXPECT_EQ(::unlockpt(master), 0);
    slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(slave, 0);
    termios mode{};
    ::tcgetattr(slave, &mode);
    ::cfmakeraw(&mode);
    ::tcsetattr(slave, TCSANOW, &mode);
  }
  ~PtyPair() {
    // The slave is checked for -1 because a failed open leaves it so; the master is closed in
    // every case.
    if (slave >= 0) ::close(slave);
    ::close(master);
  }
  // Reads what is there within `limit`.
  std::string read_for(std::size_t want, std::chrono::milliseconds limit) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (got.size() < want && std::chrono::steady_clock::now() < end) {
      pollfd ready{slave, POLLIN, 0};
      // Polls in 50 ms slices so the deadline is checked even when nothing arrives; a read of 0 or
      // an error ends the loop.
      if (::poll(&ready, 1, 50) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(slave, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  int master = -1;
  int slave = -1;
};

TEST(PtyInputWriter, DeliversEveryWriteInOrder) {
  PtyPair pty;
  PtyInputWriter writer(pty.master);
  std::string expected;
  for (int i = 0; i < 200; ++i) {
    const std::string piece = std::to_string(i) + ",";
    expected += piece;
    ASSERT_TRUE(writer.write(piece).has_value());
  }
  EXPECT_EQ(pty.read_for(expected.size(), std::chrono::seconds(5)), expected);
}

TEST(PtyInputWriter, AProgramThatDoesNotReadNeverBlocksTheCaller) {
  PtyPair pty;
  // A 256 KiB queue limit with 16 KiB blocks allows at most 64 writes; the slave is never read, so
  // the kernel buffer and then the queue fill.
  PtyInputWriter writer(pty.master, 256 * 1024);
  const std::string block(16 * 1024, 'x');
  const auto start = std::chrono::steady_clock::now();
  Result<void> last;
  int accepted = 0;
  for (int i = 0; i < 64 && last.has_value(); ++i) {
    last = writer.write(block);
    if (last) ++accepted;
  }
  // All attempts must end within 2 seconds, showing that write returns an error rather than
  // waiting.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  ASSERT_FALSE(last.has_value());
  EXPECT_NE(last.error().find("pty write failed: the terminal is not reading its input"),
            std::string::npos)
      << last.error();
  EXPECT_GT(accepted, 0);

  // Reading drains the queue and the writer takes input again.
  pty.read_for(static_cast<std::size_t>(accepted) * block.size(), std::chrono::seconds(5));
  // Draining can lag behind the writer, so the loop reads a little and retries for up to 100
  // rounds.
  Result<void> again = writer.write("y");
  for (int i = 0; i < 100 && !again; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pty.read_for(1, std::chrono::milliseconds(20));
    again = writer.write("y");
  }
  EXPECT_TRUE(again.has_value());
}

// A paste larger than the limit is one write: taken whole when nothing waits before it,
// refused only behind other input.
TEST(PtyInputWriter, OneWriteLargerThanTheLimitIsTakenWhenNothingWaits) {
  PtyPair pty;
  PtyInputWriter writer(pty.master, 64 * 1024);
  std::string paste(256 * 1024, 'p');
  // The last byte differs, so a truncated read cannot compare equal.
  paste.back() = '!';
  // 256 KiB into an empty queue with a 64 KiB limit is taken whole; the next 64 KiB write is
  // refused because the paste still waits ahead of it.
  ASSERT_TRUE(writer.write(paste).has_value());
  EXPECT_FALSE(writer.write(std::string(64 * 1024, 'q')).has_value());
  EXPECT_EQ(pty.read_for(paste.size(), std::chrono::seconds(5)), paste);
}

TEST(PtyInputWriter, AFailedWriteIsReportedByTheNextCall) {
  // The core ignores SIGPIPE; a pipe whose reader is gone then fails the write with EPIPE.
  struct sigaction ignore {}, previous{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  PtyInputWriter writer(ends[1]);
  ::close(ends[1]);
  ::close(ends[0]);
  Result<void> result;
  // Early writes may be accepted before the failure is seen, so the loop writes every 10 ms, up to
  // 100 times, until a call returns the stored error.
  for (int i = 0; i < 100 && result; ++i) {
    result = writer.write("z");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::sigaction(SIGPIPE, &previous, nullptr);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "pty write failed: Broken pipe");
}

}  // namespace
}  // namespace ombrel::terminal
