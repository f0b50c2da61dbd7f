// Output throughput of an exec stream: `head -c N /dev/urandom | base64` on the remote side,
// through the stream's pump and UTF-8 decoders to an event sink that only counts. Baseline,
// in the same run: OpenSSH's `ssh host '<the same command>' > /dev/null`. The server is a
// private sshd on 127.0.0.1.
//
//   OMBREL_BENCH_EXEC_STREAM_MIB=100 build/bench/bench_ssh_exec_stream   # default 2: smoke

#include <benchmark/benchmark.h>

#include "bench/ssh_bench_setup.hpp"
#include "ssh/exec/exec_stream.hpp"
#include "tests/support/run_sync.hpp"
#include "tests/support/sshd_peer.hpp"

namespace ombrel {
namespace {

using Clock = std::chrono::steady_clock;

std::size_t output_mib() { return bench::output_mib_from_env("OMBREL_BENCH_EXEC_STREAM_MIB"); }

struct Setup : bench::SshBenchCore {
  test::SshdPeer sshd;
  std::string session_id = connect_with_user_key(sshd);
  // Random bytes whose base64 text is the chosen size.
  const std::size_t input_bytes = output_mib() * 1024 * 1024 / 4 * 3;

  std::string remote_command() const {
    return "head -c " + std::to_string(input_bytes) + " /dev/urandom | base64";
  }

  // base64 writes 76 characters and a line feed a line.
  std::size_t expected_bytes() const {
    const std::size_t encoded = (input_bytes + 2) / 3 * 4;
    return encoded + (encoded + 75) / 76;
  }

  // From the stream's start to its exit event; seconds, or a negative value on failure.
  double run_exec_stream() {
    sink.reset();
    const auto start = Clock::now();
    auto id = test::run_sync(runtime, ssh::ssh_exec_stream(app, session_id, remote_command()));
    if (!id) return -1;
    const bool exited = sink.wait_exit(std::chrono::seconds(600));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return exited && sink.bytes() == expected_bytes() ? seconds : -1;
  }
};

void BM_ExecStreamOutputVsOpenSsh(benchmark::State& state) {
  auto made = bench::make_ssh_setup<Setup>(state);
  if (!made) return;
  Setup& setup = *made;
  double openssh = 0;
  double core = 0;
  for (auto _ : state) {
    const double plain = bench::time_openssh(setup.sshd, {"-T"}, setup.remote_command());
    const double ours = setup.run_exec_stream();
    if (plain < 0 || ours < 0) {
      state.SkipWithError(ours < 0 ? "the exec stream lost output or failed" : "ssh failed");
      break;
    }
    openssh += plain;
    core += ours;
    state.SetIterationTime(ours);
  }
  if (core == 0) return;
  const double mib = static_cast<double>(output_mib()) * static_cast<double>(state.iterations());
  state.counters["output_MiB"] = static_cast<double>(output_mib());
  state.counters["openssh_MiB_per_s"] = mib / openssh;
  state.counters["core_MiB_per_s"] = mib / core;
  state.counters["core_vs_openssh"] = openssh / core;  // throughput ratio; goal >= 0.8
}

BENCHMARK(BM_ExecStreamOutputVsOpenSsh)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ombrel

BENCHMARK_MAIN();
