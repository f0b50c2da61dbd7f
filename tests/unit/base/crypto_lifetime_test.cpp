#include "base/crypto_lifetime.hpp"

#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/digest.hpp"

namespace {

// Set in the forked children below only. A child is a copy of a test process that may run
// other threads; at its exit the leak checker would take their memory for leaks, which is
// not what the test looks at.
bool exiting_child = false;

}  // namespace

extern "C" int __lsan_is_turned_off() { return exiting_child ? 1 : 0; }

namespace ombrel {
namespace {

// A process that exits while another of its threads is inside OpenSSL, as one does when an
// SSH session's thread is still sending its disconnect. Without the set-up the exit frees
// OpenSSL's locks under that thread, which crashes in about one exit of three.
TEST(CryptoLifetime, AnExitWhileAThreadUsesOpenSslEndsCleanly) {
  keep_crypto_until_exit();
  for (int round = 0; round < 20; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      exiting_child = true;
      std::thread([] {
        for (unsigned i = 0;; ++i) static_cast<void>(sha256(std::to_string(i)));
      }).detach();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      std::exit(0);
    }
    // A crash there can also leave the child stuck in the sanitizers' own exit handling.
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    pid_t ended = 0;
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (ended == 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      FAIL() << "round " << round << " did not end";
    }
    ASSERT_EQ(ended, child);
    ASSERT_TRUE(WIFEXITED(status)) << "round " << round << " ended by signal " << WTERMSIG(status);
    ASSERT_EQ(WEXITSTATUS(status), 0) << "round " << round;
  }
}

}  // namespace
}  // namespace ombrel
