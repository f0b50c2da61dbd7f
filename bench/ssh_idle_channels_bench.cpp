// What idle channels cost a busy one: the output of `head -c <size> /dev/zero`, read through
// an exec channel's queue, on a session that also carries 200 idle channels against the same
// exec alone on a session of its own, alternating in one run. Goal: loaded_vs_alone >= 0.9.
// The idle channels are direct-tcpip channels to a 127.0.0.1 listener that never reads (each
// a bridge with a local socket in the session's poll, as a forward has), or exec channels
// running `sleep` (nothing local to poll). The server is a private sshd on 127.0.0.1.
//
//   OMBREL_BENCH_IDLE_MIB=200 build/bench/bench_ssh_idle_channels   (default 2, the smoke size)

#include <filesystem>
#include <fstream>

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "bench/chunk_counting_sink.hpp"
#include "bench/ssh_bench_setup.hpp"
#include "commands/command_table.hpp"
#include "connections/host_key_check.hpp"
#include "ssh/direct_connect.hpp"
#include "ssh/ssh_session.hpp"
#include "tests/support/command_harness.hpp"
#include "tests/support/run_sync.hpp"
#include "tests/support/sshd_peer.hpp"

namespace ombrel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kIdleChannels = 200;

std::size_t output_mib() { return bench::output_mib_from_env("OMBREL_BENCH_IDLE_MIB"); }

// Takes connections into its backlog and never reads them: the far side of the idle channels.
class IdleListener {
 public:
  IdleListener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (!fd_ || ::bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(fd_.get(), 2 * kIdleChannels) != 0 ||
        ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  std::uint16_t port() const { return port_; }

 private:
  UniqueFd fd_;
  std::uint16_t port_ = 0;
};

// Bytes of standard output until the channel closes; negative on failure.
asio::awaitable<std::int64_t> drain_exec(ssh::SessionActor& actor, std::string command) {
  auto opened = co_await actor.open_session_channel();
  if (!opened) co_return -1;
  ssh::SshChannel channel = std::move(*opened);
  if (auto started = co_await channel.request_exec(std::move(command)); !started) co_return -1;
  std::int64_t bytes = 0;
  for (;;) {
    ssh::Received got = co_await channel.receive();
    if (got.status != ssh::Received::Status::kItem) break;
    if (got.item.kind == ssh::ChannelMessage::Kind::kData) {
      bytes += static_cast<std::int64_t>(got.item.data.size());
    }
    if (got.item.kind == ssh::ChannelMessage::Kind::kClose) break;
  }
  co_return bytes;
}

enum class IdleKind { kForwards, kSleepingExecs };

// Bytes of nothing: the channel stays open and silent until it is dropped.
asio::awaitable<Result<ssh::SshChannel>> sleeping_exec(ssh::SessionActor& actor) {
  auto opened = co_await actor.open_session_channel();
  if (!opened) co_return opened;
  if (auto started = co_await opened->request_exec("sleep 3600"); !started) {
    co_return unexpected(started.error());
  }
  co_return opened;
}

test::SshdOptions idle_sshd_options() {
  test::SshdOptions options;
  options.max_sessions = 2 * kIdleChannels;
  return options;
}

template <IdleKind kind>
struct Setup {
  test::SshdPeer sshd{idle_sshd_options()};
  test::CommandHarness harness{commands::build_command_table()};
  IdleListener listener;
  std::shared_ptr<ssh::SshSession> alone;
  std::shared_ptr<ssh::SshSession> loaded;
  std::vector<UniqueFd> idle_far_ends;
  std::vector<ssh::SshChannel> idle_execs;
  std::string error;

  Setup() {
    if (listener.port() == 0) {
      error = "no idle listener";
      return;
    }
    const auto known_hosts = harness.root() / "data" / "known_hosts";
    std::filesystem::create_directories(known_hosts.parent_path());
    std::ofstream(known_hosts) << sshd.known_hosts_line() << "\n";
    alone = connect(known_hosts);
    loaded = connect(known_hosts);
    if (!alone || !loaded) return;
    for (int i = 0; i < kIdleChannels && error.empty(); ++i) {
      if constexpr (kind == IdleKind::kSleepingExecs) {
        auto exec = test::run_sync(harness.app().runtime(), sleeping_exec(*loaded->handle));
        if (exec) {
          idle_execs.push_back(std::move(*exec));
        } else {
          error = "idle channel " + std::to_string(i) + ": " + exec.error();
        }
        continue;
      }
      auto tunnel = test::run_sync(
          harness.app().runtime(),
          loaded->handle->open_tunnel("127.0.0.1", listener.port(), std::chrono::seconds(10)));
      if (tunnel) {
        idle_far_ends.push_back(std::move(*tunnel));
      } else {
        error = "idle channel " + std::to_string(i) + ": " + tunnel.error();
      }
    }
  }

  // The sessions' threads end before the runtime their answers go to.
  ~Setup() {
    idle_far_ends.clear();
    idle_execs.clear();
    alone.reset();
    loaded.reset();
    ssh::shutdown_ssh_sessions();
    harness.app().runtime().shutdown();
  }

  std::shared_ptr<ssh::SshSession> connect(const std::filesystem::path& known_hosts) {
    auto id = bench::connect_with_user_key(harness.app(), sshd, known_hosts);
    if (!id) {
      error = id.error();
      return nullptr;
    }
    auto session = ssh::lookup_ssh_session(*id);
    if (!session) error = session.error();
    return session ? *session : nullptr;
  }

  double last_cpu = 0;  // CPU seconds of the last run, all threads of this process

  // Seconds for the whole output, or a negative value when it failed or fell short.
  double run(ssh::SshSession& session) {
    const std::size_t size = output_mib() * 1024 * 1024;
    const double cpu_start = bench::process_cpu_seconds();
    const auto start = Clock::now();
    const std::int64_t bytes = test::run_sync(
        harness.app().runtime(),
        drain_exec(*session.handle, "head -c " + std::to_string(size) + " /dev/zero"));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    last_cpu = bench::process_cpu_seconds() - cpu_start;
    return bytes == static_cast<std::int64_t>(size) ? seconds : -1;
  }
};

template <IdleKind kind>
void BM_BusyChannelBesideIdleOnes(benchmark::State& state) {
  auto made = bench::make_ssh_setup<Setup<kind>>(state);
  if (!made) return;
  Setup<kind>& setup = *made;
  double alone = 0;
  double loaded = 0;
  double alone_cpu = 0;
  double loaded_cpu = 0;
  for (auto _ : state) {
    const double plain = setup.run(*setup.alone);
    alone_cpu += setup.last_cpu;
    const double beside = setup.run(*setup.loaded);
    loaded_cpu += setup.last_cpu;
    if (plain < 0 || beside < 0) {
      state.SkipWithError("the exec output fell short or failed");
      break;
    }
    alone += plain;
    loaded += beside;
    state.SetIterationTime(beside);
  }
  if (alone == 0 || loaded == 0) return;
  const double mib = static_cast<double>(output_mib()) * static_cast<double>(state.iterations());
  state.counters["output_MiB"] = static_cast<double>(output_mib());
  state.counters["idle_channels"] = kIdleChannels;
  state.counters["alone_MiB_per_s"] = mib / alone;
  state.counters["loaded_MiB_per_s"] = mib / loaded;
  state.counters["loaded_vs_alone"] = alone / loaded;  // throughput ratio; goal >= 0.9
  // The client's own share: the server (sshd) pays for its idle channels too.
  state.counters["alone_cpu_s_per_GiB"] = alone_cpu / mib * 1024;
  state.counters["loaded_cpu_s_per_GiB"] = loaded_cpu / mib * 1024;
}

BENCHMARK(BM_BusyChannelBesideIdleOnes<IdleKind::kForwards>)
    ->Name("BM_BusyChannelBesideIdleForwards")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BusyChannelBesideIdleOnes<IdleKind::kSleepingExecs>)
    ->Name("BM_BusyChannelBesideSleepingExecs")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ombrel

BENCHMARK_MAIN();
