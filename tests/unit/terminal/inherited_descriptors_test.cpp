// Every way the core starts a program hands it 0, 1 and 2 only, even while the core holds a
// socket and a file a library opened without close-on-exec (Asio does so with its sockets).

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/child_process.hpp"
#include "base/detached_launch.hpp"
#include "base/file_read.hpp"
#include "base/unique_fd.hpp"
#include "terminal/pty_process.hpp"

namespace ombrel::terminal {
namespace {

using namespace std::chrono_literals;

// The shell's own descriptors, listed by a separate ls on one line (no pipe, which the shell
// would hold itself); the ":" keeps the shell from becoming ls.
constexpr const char* kListOwnDescriptors = "ls -m /proc/$$/fd; :";
constexpr const char* kOnlyStandard = "0, 1, 2\n";

class InheritedDescriptorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(socket_.get(), 3);
    ASSERT_GE(file_.get(), 3);
    ASSERT_EQ(::fcntl(socket_.get(), F_GETFD) & FD_CLOEXEC, 0);
  }

  UniqueFd socket_{::socket(AF_INET, SOCK_STREAM, 0)};
  UniqueFd file_{::open("/dev/null", O_RDONLY)};
};

TEST_F(InheritedDescriptorsTest, RunChildHandsOverOnlyTheStandardThree) {
  auto run = run_child("sh", {"-c", kListOwnDescriptors});
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->out, kOnlyStandard);
}

TEST_F(InheritedDescriptorsTest, DetachedLaunchHandsOverOnlyTheStandardThree) {
  const std::filesystem::path out =
      std::filesystem::temp_directory_path() / ("ombrel-fds-" + std::to_string(::getpid()));
  std::filesystem::remove(out);
  // "exec >" moves standard output for good; a redirection of ls alone would have the shell
  // hold a saved copy while ls runs.
  const std::string script = "exec >" + out.string() + ".tmp; " + kListOwnDescriptors + "; mv " +
                             out.string() + ".tmp " + out.string();
  ASSERT_TRUE(launch_detached("sh", {"-c", script}));
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!std::filesystem::exists(out) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  auto listed = read_whole_file(out);
  std::filesystem::remove(out);
  ASSERT_TRUE(listed) << listed.error().message();
  EXPECT_EQ(*listed, kOnlyStandard);
}

TEST_F(InheritedDescriptorsTest, PtyShellHandsOverOnlyTheStandardThree) {
  auto pty = open_pty(200, 24);
  ASSERT_TRUE(pty) << pty.error();
  UniqueFd master(pty->master);
  UniqueFd slave(pty->slave);
  SpawnSpec spec{"sh", {"-c", kListOwnDescriptors}, {}, {}};
  auto pid = spawn_on_pty(spec, slave.get());
  ASSERT_TRUE(pid) << pid.error();
  slave.reset();
  std::string output;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd entry{master.get(), POLLIN, 0};
    if (::poll(&entry, 1, 100) <= 0) continue;
    char buffer[256];
    const ssize_t got = ::read(master.get(), buffer, sizeof buffer);
    if (got <= 0) break;  // EIO once the shell has gone
    output.append(buffer, static_cast<std::size_t>(got));
  }
  int status = 0;
  ::waitpid(*pid, &status, 0);
  EXPECT_EQ(output, "0, 1, 2\r\n");  // the terminal turns the line feed into CR LF
}

}  // namespace
}  // namespace ombrel::terminal
