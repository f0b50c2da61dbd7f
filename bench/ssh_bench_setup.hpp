// Benchmark support: builds a benchmark's SSH set-up (a type with a public `error` text that is
// empty when it is ready), or marks the benchmark skipped and returns null when sshd is
// missing or the set-up failed.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "base/app_handle.hpp"
#include "base/queue_main_thread.hpp"
#include "base/runtime.hpp"
#include "bench/chunk_counting_sink.hpp"
#include "connections/host_key_check.hpp"
#include "ssh/direct_connect.hpp"
#include "ssh/ssh_session.hpp"
#include "tests/support/run_sync.hpp"
#include "tests/support/sshd_peer.hpp"
#include "tests/support/temp_dir.hpp"

extern char** environ;

namespace ombrel::bench {

// The one cipher the file benchmarks' sshd offers, so that OpenSSH's baselines use it too:
// OMBREL_BENCH_CIPHER when set (aes128-gcm@openssh.com, say), else chacha20-poly1305.
inline const char* bench_cipher() {
  static const std::string cipher = [] {
    const char* chosen = std::getenv("OMBREL_BENCH_CIPHER");
    return std::string(chosen != nullptr && *chosen != '\0' ? chosen
                                                            : "chacha20-poly1305@openssh.com");
  }();
  return cipher.c_str();
}

// A benchmark's peer lives for the whole run and is never destroyed (its sshd and sessions
// go with the process), so the folders it made are removed at exit instead: a full-size
// run leaves gigabytes there otherwise.
inline void remove_at_exit(std::filesystem::path folder) {
  static std::vector<std::filesystem::path> folders;
  if (folders.empty()) {
    std::atexit([] {
      // A transfer journal still written by the engine's ticker can put a file back while
      // a folder is being removed, which ends that removal early: a few tries.
      for (const auto& each : folders) {
        std::error_code error;
        for (int attempt = 0; attempt < 5; ++attempt) {
          std::filesystem::remove_all(each, error);
          if (!std::filesystem::exists(each, error)) break;
        }
      }
    });
  }
  folders.push_back(std::move(folder));
}

// The peer kept for the run; its sshd's folder and its own data folder are removed at exit.
template <class P>
P* kept_for_run(P* peer) {
  remove_at_exit(peer->sshd.dir());
  if constexpr (requires { peer->harness.root(); }) remove_at_exit(peer->harness.root());
  if constexpr (requires { peer->dir.path(); }) remove_at_exit(peer->dir.path());
  return peer;
}

inline test::SshdOptions bench_cipher_only() {
  test::SshdOptions options;
  options.extra_config = std::string("Ciphers ") + bench_cipher();
  return options;
}

template <class Setup>
std::unique_ptr<Setup> make_ssh_setup(benchmark::State& state) {
  if (!test::SshdPeer::available()) {
    state.SkipWithError("sshd is not installed");
    return nullptr;
  }
  auto setup = std::make_unique<Setup>();
  if (!setup->error.empty()) {
    state.SkipWithError(setup->error.c_str());
    return nullptr;
  }
  return setup;
}

// A session to the benchmark's sshd with its user key, the server trusted through
// `known_hosts` (which must hold its line); the session id or the connect's error.
inline Result<std::string> connect_with_user_key(AppHandle& app, const test::SshdPeer& sshd,
                                                 const std::filesystem::path& known_hosts) {
  ssh::DirectConnectRequest request{
      {"127.0.0.1", sshd.port(), sshd.user()},
      ssh::KeyFileAuth{sshd.user_key().string(), std::nullopt},
      std::make_shared<connections::KnownHostsVerifier>(app, known_hosts, std::nullopt),
      {},
      {}};
  return test::run_sync(app.runtime(), ssh::connect_direct(app, std::move(request)));
}

// The core side of an SSH benchmark: a runtime, and an app handle whose events go to `Sink`
// (by default one that only counts), with its data in a temporary folder. A benchmark's
// set-up derives from it and reports a failed step in `error`.
template <class Sink>
struct SshBenchCoreWith {
  Runtime runtime{RuntimeOptions{.worker_threads = 2, .blocking_threads = 2}};
  QueueMainThread main_thread;
  Sink sink;
  test::TempDir dir;
  AppHandle app{runtime, main_thread, sink,
                AppDirectories{.data_dir = dir.path(), .log_dir = dir.path()}};
  std::string error;

  SshBenchCoreWith() = default;
  SshBenchCoreWith(const SshBenchCoreWith&) = delete;
  SshBenchCoreWith& operator=(const SshBenchCoreWith&) = delete;

  // The sessions' threads end before the runtime their answers go to.
  ~SshBenchCoreWith() {
    ssh::shutdown_ssh_sessions();
    runtime.shutdown();
  }

  // Appends `sshd`'s host key to the set-up's `known_hosts`, where its sessions look it up.
  std::filesystem::path trust(const test::SshdPeer& sshd) {
    const auto known_hosts = dir.path() / "known_hosts";
    std::ofstream(known_hosts, std::ios::app) << sshd.known_hosts_line() << "\n";
    return known_hosts;
  }

  // A session to `sshd` with its user key; empty, with `error` set, when it fails.
  std::string connect_with_user_key(const test::SshdPeer& sshd) {
    auto id = bench::connect_with_user_key(app, sshd, trust(sshd));
    if (!id) {
      error = id.error();
      return {};
    }
    return *id;
  }
};

using SshBenchCore = SshBenchCoreWith<ChunkCountingSink>;

// `argv` with its standard input and output on /dev/null: seconds from the start to the
// program's exit, or a negative value when it could not start or did not exit with 0.
inline double time_program(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// `ssh [extra] user@127.0.0.1 '<remote_command>' > /dev/null` against the benchmark's sshd:
// seconds from the start to the client's exit, or a negative value on failure.
inline double time_openssh(const test::SshdPeer& sshd, const std::vector<std::string>& extra,
                           const std::string& remote_command) {
  std::vector<std::string> argv = sshd.openssh_command(extra);
  argv.push_back(sshd.user() + "@127.0.0.1");
  argv.push_back(remote_command);
  return time_program(std::move(argv));
}

// CPU seconds this process has used, all threads: the sessions' own threads do the
// decryption, so this shows what the client pays apart from the server.
inline double process_cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace ombrel::bench
