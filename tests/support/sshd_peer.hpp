#pragma once

// A private OpenSSH server on 127.0.0.1 for integration tests: generated host and user
// keys in a temporary directory, a free port, started as our own child with -D and
// stopped by its pid. Never touches the machine's own sshd or /etc/ssh.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/temp_dir.hpp"

extern char** environ;

namespace ombrel::test {

inline std::string find_program(const std::string& name) {
  for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"}) {
    std::string path = std::string(dir) + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

// Runs a program to its end; its exit status, or -1.
inline int run_program(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::uint16_t free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

inline std::string current_user() {
  const passwd* entry = ::getpwuid(::geteuid());
  return entry != nullptr ? entry->pw_name : "root";
}

struct SshdOptions {
  int max_sessions = 10;
  std::string extra_config;
  bool sftp = true;  // the "sftp" subsystem, served in-process (internal-sftp)
  // More variables for every session ("PATH=/x"): sshd reads only its first SetEnv line.
  std::string session_environment;
};

class SshdPeer {
 public:
  static bool available() {
    return !find_program("sshd").empty() && !find_program("ssh-keygen").empty();
  }

  explicit SshdPeer(SshdOptions options = {}) : port_(free_loopback_port()) {
    const auto& d = dir_.path();
    keygen(d / "host_ed25519", "host");
    keygen(d / "user_ed25519", "test-user");
    keygen(d / "other_ed25519", "not-authorized");
    std::filesystem::copy_file(d / "user_ed25519.pub", d / "authorized_keys");
    std::filesystem::permissions(d / "authorized_keys", std::filesystem::perms::owner_read |
                                                            std::filesystem::perms::owner_write);
    std::filesystem::create_directories("/run/sshd");
    std::filesystem::create_directories(d / "home");
    std::ofstream config(d / "sshd_config");
    config << "Port " << port_ << "\nListenAddress 127.0.0.1\nHostKey "
           << (d / "host_ed25519").string() << "\nPidFile " << (d / "sshd.pid").string()
           << "\nAuthorizedKeysFile " << (d / "authorized_keys").string()
           << "\nPasswordAuthentication yes\nKbdInteractiveAuthentication no\nUsePAM "
              "no\nPermitRootLogin yes\n"
           << "StrictModes no\nMaxSessions " << options.max_sessions
           << "\nLogLevel VERBOSE\n"
           // Sessions start in an empty home: the machine user's own startup files (which
           // may, for one, wait a minute on a lock a killed session left) stay out of tests.
           << "SetEnv HOME=" << (d / "home").string()
           << (options.session_environment.empty() ? "" : " " + options.session_environment) << "\n"
           << (options.sftp ? "Subsystem sftp internal-sftp\n" : "") << options.extra_config
           << "\n";
    config.close();
    start();
  }

  ~SshdPeer() { stop(); }
  SshdPeer(const SshdPeer&) = delete;
  SshdPeer& operator=(const SshdPeer&) = delete;

  void start() {
    const std::string sshd = find_program("sshd");
    std::vector<std::string> argv{sshd, "-D",
                                  "-f", (dir_.path() / "sshd_config").string(),
                                  "-E", (dir_.path() / "sshd.log").string()};
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      // The server goes when the test process goes, even when a test crashes.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      ::execv(sshd.c_str(), args.data());
      ::_exit(127);
    }
    for (int i = 0; i < 100 && pid_ > 0; ++i) {
      if (accepts()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  bool running() const { return pid_ > 0 && accepts(); }

  // Signals every process below the listener (the sessions), not the listener itself.
  int kill_sessions(int signal = SIGKILL) {
    std::vector<std::pair<int, int>> processes;  // pid, parent
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string stat = read_text(entry.path() / "stat");
      const auto close = stat.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(stat.substr(close + 2));
      char state = 0;
      int parent = 0;
      rest >> state >> parent;
      processes.emplace_back(std::stoi(name), parent);
    }
    std::vector<int> below{pid_};
    int killed = 0;
    for (std::size_t i = 0; i < below.size(); ++i) {
      for (const auto& [child, parent] : processes) {
        if (parent != below[i]) continue;
        below.push_back(child);
        if (::kill(child, signal) == 0) ++killed;
      }
    }
    return killed;
  }

  std::uint16_t port() const { return port_; }
  std::string user() const { return current_user(); }
  std::filesystem::path dir() const { return dir_.path(); }
  std::filesystem::path user_key() const { return dir_.path() / "user_ed25519"; }

  // OpenSSH's client pointed at this server with the user key, no prompts and no user or
  // machine configuration; `extra` follows (options, target, command).
  std::vector<std::string> openssh_command(const std::vector<std::string>& extra) const {
    std::vector<std::string> argv{"ssh", "-q",
                                  "-i",  user_key().string(),
                                  "-p",  std::to_string(port()),
                                  "-o",  "BatchMode=yes",
                                  "-o",  "StrictHostKeyChecking=no",
                                  "-o",  "UserKnownHostsFile=/dev/null",
                                  "-F",  "/dev/null"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
  }
  std::filesystem::path other_key() const { return dir_.path() / "other_ed25519"; }
  std::filesystem::path host_public_key() const { return dir_.path() / "host_ed25519.pub"; }
  std::string log() const { return read_text(dir_.path() / "sshd.log"); }
  // SFTP sessions started so far: sshd logs each subsystem session it starts.
  std::size_t sftp_sessions_started() const {
    constexpr std::string_view kStarted = "Starting session: subsystem 'sftp'";
    const std::string text = log();
    std::size_t count = 0;
    for (auto at = text.find(kStarted); at != std::string::npos; at = text.find(kStarted, at + 1))
      ++count;
    return count;
  }

  // "[127.0.0.1]:<port> ssh-ed25519 <base64>", a known_hosts line for this server.
  std::string known_hosts_line() const {
    std::istringstream pub(read_text(host_public_key()));
    std::string type, key;
    pub >> type >> key;
    return "[127.0.0.1]:" + std::to_string(port_) + " " + type + " " + key;
  }

 private:
  static void keygen(const std::filesystem::path& path, const std::string& comment) {
    run_program(
        {"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", comment, "-f", path.string()});
  }

  bool accepts() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
  }

  TempDir dir_;
  std::uint16_t port_;
  pid_t pid_ = -1;
};

}  // namespace ombrel::test
