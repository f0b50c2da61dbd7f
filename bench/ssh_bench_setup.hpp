// Benchmark support: builds a benchmark's SSH set-up (a type with a public `error` text that is
// empty when it is ready), or marks the benchmark skipped and returns null when sshd is
// missing or the set-up failed.
#pragma once

#include <memory>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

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

// CPU seconds this process has used, all threads: the sessions' own threads do the
// decryption, so this shows what the client pays apart from the server.
inline double process_cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace ombrel::bench
