#pragma once

// Peers for the SFTP client without SSH: OpenSSH's standalone sftp-server on a socket pair,
// and a scripted server for what OpenSSH never does (odd limits, silence, slow answers,
// malformed and misdirected replies).

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/runtime.hpp"
#include "sftp/sftp_client.hpp"
#include "sftp/sftp_wire.hpp"
#include "tests/support/fd_byte_stream.hpp"
#include "tests/support/run_sync.hpp"

extern char** environ;

namespace ombrel::test {

inline constexpr const char* kSftpServer = "/usr/lib/openssh/sftp-server";

inline bool sftp_server_available() { return ::access(kSftpServer, X_OK) == 0; }

inline Result<std::shared_ptr<sftp::SftpClient>> start_client(Runtime& runtime, int fd,
                                                              sftp::ClientSettings settings) {
  // A peer that has gone must be a write error, not the end of the test process.
  ::signal(SIGPIPE, SIG_IGN);
  auto stream = std::make_shared<FdByteStream>(runtime.executor(), fd);
  return run_sync(runtime, sftp::SftpClient::start(runtime.executor(), stream, settings));
}

// sftp-server as our child, speaking on one end of a socket pair; killed by its pid.
class SftpServerProcess {
 public:
  explicit SftpServerProcess(std::vector<std::string> extra_args = {}) {
    int pair[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
    client_fd_ = pair[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 1);
    std::vector<std::string> argv{kSftpServer};
    argv.insert(argv.end(), extra_args.begin(), extra_args.end());
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    ::posix_spawn(&pid_, kSftpServer, &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pair[1]);
  }
  ~SftpServerProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // The client's end; the stream made from it owns it.
  int take_fd() { return std::exchange(client_fd_, -1); }

 private:
  pid_t pid_ = -1;
  int client_fd_ = -1;
};

// One request as the scripted server sees it.
struct SeenPacket {
  std::uint8_t type = 0;
  std::uint32_t id = 0;
  std::string body;  // after the id (after the version for INIT)
};

inline std::string packet(std::uint8_t type, const std::string& body) {
  sftp::WireWriter writer;
  writer.u32(static_cast<std::uint32_t>(body.size() + 1));
  writer.u8(type);
  writer.raw(body);
  return writer.take();
}

inline std::string with_id(std::uint32_t id, const std::string& rest = {}) {
  sftp::WireWriter writer;
  writer.u32(id);
  writer.raw(rest);
  return writer.take();
}

inline std::string status_packet(std::uint32_t id, std::uint32_t code, const std::string& message) {
  sftp::WireWriter writer;
  writer.u32(id);
  writer.u32(code);
  writer.string(message);
  writer.string("");
  return packet(sftp::kFxpStatus, writer.take());
}

inline std::string version_packet(
    const std::vector<std::pair<std::string, std::string>>& extensions) {
  sftp::WireWriter writer;
  writer.u32(3);
  for (const auto& [name, value] : extensions) {
    writer.string(name);
    writer.string(value);
  }
  return packet(sftp::kFxpVersion, writer.take());
}

inline std::string limits_packet(std::uint32_t id, std::uint64_t packet_length, std::uint64_t read,
                                 std::uint64_t write, std::uint64_t handles) {
  sftp::WireWriter writer;
  writer.u32(id);
  for (std::uint64_t n : {packet_length, read, write, handles}) writer.u64(n);
  return packet(sftp::kFxpExtendedReply, writer.take());
}

// A server thread on a socket pair. INIT is answered with `extensions`; every other
// request goes to the script, which writes whatever bytes it likes back, when it likes.
class ScriptedServer {
 public:
  using Script = std::function<void(const SeenPacket&, ScriptedServer&)>;

  explicit ScriptedServer(std::vector<std::pair<std::string, std::string>> extensions,
                          Script script = {})
      : extensions_(std::move(extensions)), script_(std::move(script)) {
    int pair[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
    client_fd_ = pair[0];
    server_fd_ = pair[1];
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedServer() {
    stopping_ = true;
    ::shutdown(server_fd_, SHUT_RDWR);
    thread_.join();
    ::close(server_fd_);
  }

  int take_fd() { return std::exchange(client_fd_, -1); }

  void send(const std::string& bytes) {
    std::lock_guard lock(write_mutex_);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(server_fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }

  std::vector<SeenPacket> seen() {
    std::lock_guard lock(seen_mutex_);
    return seen_;
  }

 private:
  bool read_exact(std::string& into, std::size_t count) {
    into.resize(count);
    std::size_t got = 0;
    while (got < count) {
      const ssize_t n = ::recv(server_fd_, into.data() + got, count - got, 0);
      if (n <= 0) return false;
      got += static_cast<std::size_t>(n);
    }
    return true;
  }

  void serve() {
    std::string header;
    std::string body;
    while (!stopping_ && read_exact(header, 4)) {
      sftp::WireReader length_reader(header);
      const std::uint32_t length = *length_reader.u32();
      if (!read_exact(body, length)) return;
      sftp::WireReader reader(body);
      SeenPacket seen;
      seen.type = *reader.u8();
      seen.id = *reader.u32();
      seen.body = std::string(reader.rest());
      {
        std::lock_guard lock(seen_mutex_);
        seen_.push_back(seen);
      }
      if (seen.type == sftp::kFxpInit) {
        send(version_packet(extensions_));
      } else if (script_) {
        script_(seen, *this);
      }
    }
  }

  std::vector<std::pair<std::string, std::string>> extensions_;
  Script script_;
  int client_fd_ = -1;
  int server_fd_ = -1;
  std::atomic<bool> stopping_{false};
  std::mutex write_mutex_;
  std::mutex seen_mutex_;
  std::vector<SeenPacket> seen_;
  std::thread thread_;
};

}  // namespace ombrel::test
