#pragma once

// A private ssh-agent for tests: our own child on a socket in a temporary directory,
// started with -D and stopped by its pid. Also the guard that points SSH_AUTH_SOCK at it
// for the length of a test.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/sshd_peer.hpp"
#include "tests/support/temp_dir.hpp"

namespace ombrel::test {

class SshAgentPeer {
 public:
  static bool available() {
    return !find_program("ssh-agent").empty() && !find_program("ssh-add").empty();
  }

  SshAgentPeer() : socket_(dir_.path() / "agent.sock") {
    const std::string agent = find_program("ssh-agent");
    std::vector<std::string> argv{agent, "-D", "-a", socket_.string()};
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      // It prints the shell lines that would export its socket; the tests set it themselves.
      const int quiet = ::open("/dev/null", O_WRONLY);
      if (quiet >= 0) ::dup2(quiet, STDOUT_FILENO);
      ::execv(agent.c_str(), args.data());
      ::_exit(127);
    }
    for (int i = 0; i < 100 && !std::filesystem::exists(socket_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ~SshAgentPeer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  SshAgentPeer(const SshAgentPeer&) = delete;
  SshAgentPeer& operator=(const SshAgentPeer&) = delete;

  bool running() const { return pid_ > 0 && std::filesystem::exists(socket_); }
  const std::filesystem::path& socket() const { return socket_; }

  // ssh-add of one private key file; true on success.
  bool add(const std::filesystem::path& key) const {
    const pid_t child = ::fork();
    if (child == 0) {
      ::setenv("SSH_AUTH_SOCK", socket_.c_str(), 1);
      const std::string add = find_program("ssh-add");
      ::execl(add.c_str(), add.c_str(), "-q", key.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
  }

 private:
  TempDir dir_;
  std::filesystem::path socket_;
  pid_t pid_ = -1;
};

// Sets (or, with none, unsets) SSH_AUTH_SOCK until it goes out of scope.
class AgentSocketVariable {
 public:
  explicit AgentSocketVariable(const std::optional<std::string>& value) {
    if (const char* old = std::getenv("SSH_AUTH_SOCK")) old_ = old;
    if (value) {
      ::setenv("SSH_AUTH_SOCK", value->c_str(), 1);
    } else {
      ::unsetenv("SSH_AUTH_SOCK");
    }
  }
  ~AgentSocketVariable() {
    if (old_) {
      ::setenv("SSH_AUTH_SOCK", old_->c_str(), 1);
    } else {
      ::unsetenv("SSH_AUTH_SOCK");
    }
  }
  AgentSocketVariable(const AgentSocketVariable&) = delete;
  AgentSocketVariable& operator=(const AgentSocketVariable&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace ombrel::test
