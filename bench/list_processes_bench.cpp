// list_processes (the remote `ps` table on a fresh exec channel of an open session, parsed
// into rows) against OpenSSH running the same `ps` line over an open ControlMaster
// connection, in the same run, against the same private sshd on 127.0.0.1. The bench starts
// extra `sleep` processes first, so that the table has a realistic length, and ends them by
// pid when it exits. Each benchmark iteration is one batch of calls.
//
//   OMBREL_BENCH_PS_CALLS=100 OMBREL_BENCH_PS_SLEEPS=1000 build/bench/bench_list_processes
//   (defaults 5 and 20, the smoke size)

#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "bench/ssh_bench_setup.hpp"
#include "hosttools/process_commands.hpp"
#include "hosttools/process_table.hpp"
#include "tests/support/run_sync.hpp"
#include "tests/support/sshd_peer.hpp"

namespace ombrel {
namespace {

std::size_t from_env(const char* name, std::size_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr) return fallback;
  const long value = std::strtol(text, nullptr, 10);
  return value > 0 ? static_cast<std::size_t>(value) : fallback;
}

std::size_t calls() { return from_env("OMBREL_BENCH_PS_CALLS", 5); }

// The extra processes, ended by pid when the run exits.
class Sleepers {
 public:
  explicit Sleepers(std::size_t count) {
    char sleep_name[] = "sleep";
    char seconds[] = "3600";
    char* argv[] = {sleep_name, seconds, nullptr};
    for (std::size_t i = 0; i < count; ++i) {
      pid_t pid = 0;
      if (posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ) == 0) pids_.push_back(pid);
    }
  }
  ~Sleepers() {
    for (pid_t pid : pids_) ::kill(pid, SIGKILL);
    for (pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
  }
  Sleepers(const Sleepers&) = delete;
  Sleepers& operator=(const Sleepers&) = delete;

 private:
  std::vector<pid_t> pids_;
};

struct Peer : bench::SshBenchCore {
  test::SshdPeer sshd;
  std::string session_id = connect_with_user_key(sshd);
};

Peer* peer(benchmark::State& state) {
  static Sleepers sleepers(from_env("OMBREL_BENCH_PS_SLEEPS", 20));
  if (!test::SshdPeer::available()) {
    state.SkipWithError("sshd is not installed");
    return nullptr;
  }
  static Peer* shared = bench::kept_for_run(new Peer());
  if (!shared->error.empty()) {
    state.SkipWithError(shared->error.c_str());
    return nullptr;
  }
  return shared;
}

void BM_ListProcesses(benchmark::State& state) {
  Peer* p = peer(state);
  if (p == nullptr) return;
  std::size_t rows = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < calls(); ++i) {
      auto listed = test::run_sync(p->runtime, hosttools::list_processes(p->session_id));
      if (!listed) {
        state.SkipWithError("list_processes failed");
        return;
      }
      rows = listed->size();
    }
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["calls"] = static_cast<double>(calls());
}

void BM_OpenSshPsControlMaster(benchmark::State& state) {
  Peer* p = peer(state);
  if (p == nullptr) return;
  const std::string control = (p->sshd.dir() / "control.sock").string();
  const std::string target = p->sshd.user() + "@127.0.0.1";
  // -f: the master goes to the background once it is connected; -O exit ends it below.
  if (test::run_program(p->sshd.openssh_command({"-M", "-S", control, "-N", "-f", target})) != 0) {
    state.SkipWithError("ssh control master failed");
    return;
  }
  for (auto _ : state) {
    for (std::size_t i = 0; i < calls(); ++i) {
      if (bench::time_openssh(p->sshd, {"-S", control}, std::string(hosttools::kPsCommand)) < 0) {
        state.SkipWithError("ssh over the control master failed");
        break;
      }
    }
  }
  test::run_program(p->sshd.openssh_command({"-S", control, "-O", "exit", target}));
  state.counters["calls"] = static_cast<double>(calls());
}

BENCHMARK(BM_ListProcesses)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenSshPsControlMaster)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace ombrel

BENCHMARK_MAIN();
