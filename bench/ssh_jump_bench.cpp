// Bulk output of a channel through two jump hosts against the same channel on a direct
// connection, in the same run. Three private sshd instances on 127.0.0.1: the target and
// two jump hosts; the remote side `cat`s a file of base64 text. Each iteration runs, for
// the direct session and for the chained one:
//   - the shell channel (remote pseudo-terminal, as a terminal pane has), from the channel
//     open to its exit event, through the channel's pump, the UTF-8 decoder, the backlog and
//     the paced output pump to an event sink that only counts the chunk text;
//   - the same pump on a channel without a remote terminal, which the terminal does not
//     limit, so the tunnels' own cost shows.
// A run counts only when every byte arrived.
//
//   OMBREL_BENCH_JUMP_MIB=200 build/bench/bench_ssh_jump   (default 2, the smoke size)

#include <fstream>
#include <random>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "base/base64.hpp"
#include "bench/jump_chain.hpp"
#include "bench/ssh_bench_setup.hpp"
#include "ssh/actor/owned_channel.hpp"
#include "ssh/shell/shell_channel.hpp"
#include "ssh/shell/shell_channel_pump.hpp"
#include "tests/support/run_sync.hpp"
#include "tests/support/sshd_peer.hpp"

namespace ombrel {
namespace {

using Clock = std::chrono::steady_clock;

std::size_t output_mib() { return bench::output_mib_from_env("OMBREL_BENCH_JUMP_MIB"); }

struct Setup : bench::SshBenchCore {
  test::SshdPeer target;
  test::SshdPeer jump1;
  test::SshdPeer jump2;
  std::string file;
  std::size_t file_bytes = 0;
  std::size_t file_lines = 0;
  std::string direct_id;
  std::string chained_id;
  int runs = 0;
  double last_cpu = 0;  // CPU seconds of the last run

  Setup() {
    // Base64 text of random bytes, 76 characters a line, of the chosen size.
    file = (dir.path() / "output.txt").string();
    std::ofstream out(file, std::ios::binary);
    std::mt19937_64 random(7);
    std::string raw(57, '\0');
    const std::size_t wanted = output_mib() * 1024 * 1024;
    while (file_bytes < wanted) {
      for (char& byte : raw) byte = static_cast<char>(random());
      const std::string line = base64_encode(raw) + "\n";
      out << line;
      file_bytes += line.size();
      ++file_lines;
    }
    out.close();

    for (const test::SshdPeer* server : {&target, &jump1, &jump2}) trust(*server);
    auto hosts = Json::array({bench::key_profile("j1", jump1), bench::key_profile("j2", jump2)});
    direct_id = connect(bench::key_profile("target", target), hosts);
    chained_id = connect(bench::key_profile("target", target, {"j1", "j2"}), hosts);
  }

  std::string connect(const Json& profile, const Json& hosts) {
    auto id = bench::connect_profile(app, profile, hosts);
    if (!id) {
      error = id.error();
      return {};
    }
    return *id;
  }

  std::string remote_command() const { return "cat " + file; }

  // From the channel open to the exit event; seconds, or a negative value on failure.
  double run(const std::string& session_id, bool terminal) {
    sink.reset();
    const double cpu_start = bench::process_cpu_seconds();
    const auto start = Clock::now();
    std::string channel_id;
    if (terminal) {
      ssh::ShellChannelOptions options{
          .term = "", .cols = 80, .rows = 24, .command = remote_command()};
      auto id = test::run_sync(runtime, ssh::open_shell_channel(app, session_id, options));
      if (!id) return -1;
      channel_id = *id;
    } else {
      auto session = ssh::lookup_ssh_session(session_id);
      if (!session) return -1;
      auto opened = test::run_sync(runtime, ssh::open_session_channel(*session));
      if (!opened) return -1;
      channel_id = "bench-" + std::to_string(++runs);
      auto commands = ssh::make_shell_command_queue();
      auto record = std::make_shared<ssh::ShellChannel>(channel_id, *session, commands);
      ssh::register_shell_channel(record);
      ssh::start_shell_channel_pump(app, record, std::move(*opened), commands, remote_command());
    }
    const bool exited = sink.wait_exit(std::chrono::seconds(600));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    last_cpu = bench::process_cpu_seconds() - cpu_start;
    ssh::close_ssh_channel(channel_id);
    // A terminal turns each line feed into CR LF.
    const std::size_t expected = file_bytes + (terminal ? file_lines : 0);
    return exited && sink.bytes() == expected ? seconds : -1;
  }
};

void BM_ChannelThroughTwoJumpHostsVsDirect(benchmark::State& state) {
  auto made = bench::make_ssh_setup<Setup>(state);
  if (!made) return;
  Setup& setup = *made;
  double direct = 0;
  double chained = 0;
  double direct_tty = 0;
  double chained_tty = 0;
  double direct_cpu = 0;
  double chained_cpu = 0;
  for (auto _ : state) {
    const double plain = setup.run(setup.direct_id, false);
    direct_cpu += setup.last_cpu;
    const double jumped = setup.run(setup.chained_id, false);
    chained_cpu += setup.last_cpu;
    const double plain_tty = setup.run(setup.direct_id, true);
    const double jumped_tty = setup.run(setup.chained_id, true);
    if (plain < 0 || jumped < 0 || plain_tty < 0 || jumped_tty < 0) {
      state.SkipWithError("a channel lost output or failed");
      break;
    }
    direct += plain;
    chained += jumped;
    direct_tty += plain_tty;
    chained_tty += jumped_tty;
    state.SetIterationTime(jumped);
  }
  if (chained == 0) return;
  const double mib = static_cast<double>(output_mib()) * static_cast<double>(state.iterations());
  state.counters["output_MiB"] = static_cast<double>(output_mib());
  state.counters["direct_MiB_per_s"] = mib / direct;
  state.counters["jumps_MiB_per_s"] = mib / chained;
  state.counters["jumps_vs_direct"] = direct / chained;  // throughput ratio; goal >= 0.7
  state.counters["direct_cpu_s_per_GiB"] = direct_cpu / mib * 1024;
  state.counters["jumps_cpu_s_per_GiB"] = chained_cpu / mib * 1024;
  state.counters["direct_tty_MiB_per_s"] = mib / direct_tty;
  state.counters["jumps_tty_MiB_per_s"] = mib / chained_tty;
  state.counters["jumps_vs_direct_tty"] = direct_tty / chained_tty;
}

BENCHMARK(BM_ChannelThroughTwoJumpHostsVsDirect)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ombrel

BENCHMARK_MAIN();
