// Benchmark support: builds a benchmark's SSH set-up (a type with a public `error` text that is
// empty when it is ready), or marks the benchmark skipped and returns null when sshd is
// missing or the set-up failed.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "base/app_handle.hpp"
#include "connections/host_key_check.hpp"
#include "ssh/direct_connect.hpp"
#include "tests/support/run_sync.hpp"
#include "tests/support/sshd_peer.hpp"

namespace ombrel::bench {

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

// CPU seconds this process has used, all threads: the sessions' own threads do the
// decryption, so this shows what the client pays apart from the server.
inline double process_cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace ombrel::bench
