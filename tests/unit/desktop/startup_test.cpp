/*
 * Checks prepare_process in forked children, whose exit code reports the result so the runner's
 * own descriptors and signal handling stay as they were. Closed descriptors 0–2 must come back
 * open read-write on /dev/null, open ones must keep their target and SIGPIPE must be ignored.
 * build_context must carry the embedded interface, the 452-character policy and the window sizes.
 */
#include "desktop/startup.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include <gtest/gtest.h>

namespace ombrel::desktop {
namespace {

std::string fd_target(int fd) {
  char buffer[256];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  // readlink does not add a terminating NUL, so the returned length delimits the string; a failed
  // call gives an empty string.
  const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
  return length < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(length));
}

// In a child, so the test runner's own descriptors and signal dispositions stay untouched.
// Exit codes: 0 fine, 10 + fd for a descriptor not on /dev/null, 20 for SIGPIPE not ignored.
TEST(PrepareProcess, ReopensClosedStandardDescriptorsAndIgnoresSigpipe) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child ends with _exit so no handlers or test-framework teardown run twice in the forked
  // copy.
  if (child == 0) {
    ::close(0);
    ::close(1);
    ::close(2);
    prepare_process();
    for (int fd = 0; fd <= 2; ++fd) {
      // E.g. exit code 11 means descriptor 1 is not /dev/null or is not open read-write.
      if (fd_target(fd) != "/dev/null" || (::fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDWR) ::_exit(10 + fd);
    }
    struct sigaction action{};
    ::sigaction(SIGPIPE, nullptr, &action);
    ::_exit(action.sa_handler == SIG_IGN ? 0 : 20);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child killed by a signal fails here instead of passing with a meaningless status.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(PrepareProcess, LeavesOpenDescriptorsAlone) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Descriptor 1 is recorded first so any change to it by prepare_process shows.
    const std::string before = fd_target(1);
    ::close(0);
    prepare_process();
    ::_exit(fd_target(1) == before && fd_target(0) == "/dev/null" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(BuildContext, CarriesTheEmbeddedInterfaceAndThePolicy) {
  const auto context = build_context();
  ASSERT_TRUE(context.has_value());
  EXPECT_TRUE(context->assets.lookup("/index.html").has_value());
  // 452 is the same length as kContentSecurityPolicy in content_policy_test.
  EXPECT_EQ(context->content_policy.size(), 452u);
  EXPECT_EQ(context->window.width, 1080);
  EXPECT_EQ(context->window.min_height, 600);
}

}  // namespace
}  // namespace ombrel::desktop
