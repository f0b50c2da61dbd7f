// Output throughput of a shell channel: `base64` of random bytes on the remote side, over a
// pseudo-terminal, through the channel's pump, the UTF-8 decoder, the backlog and the paced
// output pump to an event sink that only counts. Baseline, in the same run: OpenSSH's
// `ssh host 'base64 <file>' > /dev/null` (no terminal), and the same with `-tt` (a remote
// pseudo-terminal, as the shell channel has). A third run drives the same channel pump on a
// channel without a remote terminal. The server is a private sshd on 127.0.0.1.
//
//   OMBREL_BENCH_SHELL_MIB=100 build/bench/bench_ssh_shell   (default 2, the smoke size)

#include <fstream>
#include <random>

#include <benchmark/benchmark.h>

#include "bench/ssh_bench_setup.hpp"
#include "ssh/shell/shell_channel.hpp"
#include "ssh/shell/shell_channel_pump.hpp"
#include "tests/support/run_sync.hpp"
#include "tests/support/sshd_peer.hpp"

namespace ombrel {
namespace {

using Clock = std::chrono::steady_clock;

std::size_t output_mib() { return bench::output_mib_from_env("OMBREL_BENCH_SHELL_MIB"); }

struct Setup : bench::SshBenchCore {
  test::SshdPeer sshd;
  std::string session_id = connect_with_user_key(sshd);
  std::string input;
  std::size_t input_bytes = 0;
  int runs = 0;

  Setup() {
    // Random bytes whose base64 text is the chosen size.
    input = (dir.path() / "input.bin").string();
    input_bytes = output_mib() * 1024 * 1024 / 4 * 3;
    std::ofstream out(input, std::ios::binary);
    std::mt19937_64 random(7);
    std::string block(1 << 16, '\0');
    for (std::size_t written = 0; written < input_bytes; written += block.size()) {
      for (std::size_t i = 0; i < block.size(); i += 8) {
        const auto value = random();
        std::memcpy(block.data() + i, &value, 8);
      }
      out.write(block.data(),
                static_cast<std::streamsize>(std::min(block.size(), input_bytes - written)));
    }
  }

  std::string remote_command() const { return "base64 " + input; }

  // base64 writes 76 characters a line; a terminal turns each line feed into CR LF.
  std::size_t expected_bytes(bool terminal) const {
    const std::size_t encoded = (input_bytes + 2) / 3 * 4;
    const std::size_t lines = (encoded + 75) / 76;
    return encoded + lines * (terminal ? 2 : 1);
  }

  // `ssh [extra] host 'base64 <file>' > /dev/null`; seconds, or a negative value on failure.
  double run_openssh(const std::vector<std::string>& extra) const {
    return bench::time_openssh(sshd, extra, remote_command());
  }

  // The same pump, backlog and output path on a channel without a remote pseudo-terminal:
  // shows what the core's own path carries when the terminal is not the bottleneck.
  double run_pump_without_terminal() {
    sink.reset();
    const auto start = Clock::now();
    auto session = ssh::lookup_ssh_session(session_id);
    if (!session) return -1;
    auto opened = test::run_sync(runtime, ssh::open_session_channel(*session));
    if (!opened) return -1;
    const std::string id = "bench-" + std::to_string(++runs);
    auto commands = ssh::make_shell_command_queue();
    auto record = std::make_shared<ssh::ShellChannel>(id, *session, commands);
    ssh::register_shell_channel(record);
    ssh::start_shell_channel_pump(app, record, std::move(*opened), commands, remote_command());
    const bool exited = sink.wait_exit(std::chrono::seconds(600));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ssh::close_ssh_channel(id);
    return exited && sink.bytes() == expected_bytes(false) ? seconds : -1;
  }

  // From the channel open to the exit event; seconds, or a negative value on failure.
  double run_shell_channel() {
    sink.reset();
    const auto start = Clock::now();
    ssh::ShellChannelOptions options{
        .term = "", .cols = 80, .rows = 24, .command = remote_command()};
    auto id = test::run_sync(runtime, ssh::open_shell_channel(app, session_id, options));
    if (!id) return -1;
    const bool exited = sink.wait_exit(std::chrono::seconds(600));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ssh::close_ssh_channel(*id);
    return exited && sink.bytes() == expected_bytes(true) ? seconds : -1;
  }
};

void BM_ShellChannelOutputVsOpenSsh(benchmark::State& state) {
  auto made = bench::make_ssh_setup<Setup>(state);
  if (!made) return;
  Setup& setup = *made;
  double openssh = 0;
  double openssh_tty = 0;
  double core = 0;
  double core_pump = 0;
  for (auto _ : state) {
    const double plain = setup.run_openssh({"-T"});
    const double tty = setup.run_openssh({"-tt"});
    const double ours = setup.run_shell_channel();
    const double pump = setup.run_pump_without_terminal();
    if (plain < 0 || tty < 0 || ours < 0 || pump < 0) {
      state.SkipWithError(ours < 0 ? "the shell channel lost output or failed" : "ssh failed");
      break;
    }
    openssh += plain;
    openssh_tty += tty;
    core += ours;
    core_pump += pump;
    state.SetIterationTime(ours);
  }
  if (core == 0) return;
  const double mib = static_cast<double>(output_mib()) * static_cast<double>(state.iterations());
  state.counters["output_MiB"] = static_cast<double>(output_mib());
  state.counters["openssh_MiB_per_s"] = mib / openssh;
  state.counters["openssh_tty_MiB_per_s"] = mib / openssh_tty;
  state.counters["core_MiB_per_s"] = mib / core;
  state.counters["core_vs_openssh"] = openssh / core;  // throughput ratio; goal >= 0.8
  state.counters["core_vs_openssh_tty"] = openssh_tty / core;
  state.counters["core_no_tty_MiB_per_s"] = mib / core_pump;
  state.counters["core_no_tty_vs_openssh"] = openssh / core_pump;
}

BENCHMARK(BM_ShellChannelOutputVsOpenSsh)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ombrel

BENCHMARK_MAIN();
