// Remote exec round trip on an open session (ssh_exec's path: a fresh exec channel, the
// command, the collected output) against OpenSSH in the same run: `ssh host true` over a
// new connection each time, and over an already open ControlMaster connection, which is
// the fair comparison for an open session. The server is a private sshd on 127.0.0.1.

#include <memory>

#include <benchmark/benchmark.h>

#include "bench/ssh_bench_setup.hpp"
#include "commands/command_table.hpp"
#include "connections/host_key_check.hpp"
#include "ssh/direct_connect.hpp"
#include "ssh/remote_exec.hpp"
#include "tests/support/command_harness.hpp"
#include "tests/support/run_sync.hpp"
#include "tests/support/sshd_peer.hpp"

namespace ombrel {
namespace {

struct Peer {
  test::SshdPeer sshd;
  test::CommandHarness harness{commands::build_command_table()};
  std::string session_id;
  std::string error;

  Peer() {
    const auto known_hosts = harness.root() / "data" / "known_hosts";
    std::filesystem::create_directories(known_hosts.parent_path());
    std::ofstream(known_hosts) << sshd.known_hosts_line() << "\n";
    auto id = bench::connect_with_user_key(harness.app(), sshd, known_hosts);
    if (id) {
      session_id = *id;
    } else {
      error = id.error();
    }
  }

  std::vector<std::string> ssh_command(const std::vector<std::string>& extra) const {
    return sshd.openssh_command(extra);
  }
};

Peer* peer(benchmark::State& state) {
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

void BM_SshExecTrueOnOpenSession(benchmark::State& state) {
  Peer* p = peer(state);
  if (p == nullptr) return;
  for (auto _ : state) {
    auto output = test::run_sync(p->harness.app().runtime(),
                                 ssh::exec_on_session(p->session_id, "true", std::nullopt));
    if (!output) {
      state.SkipWithError("exec failed");
      return;
    }
    benchmark::DoNotOptimize(output);
  }
}

void BM_OpenSshTrueNewConnection(benchmark::State& state) {
  Peer* p = peer(state);
  if (p == nullptr) return;
  const auto argv = p->ssh_command({p->sshd.user() + "@127.0.0.1", "true"});
  for (auto _ : state) {
    if (test::run_program(argv) != 0) {
      state.SkipWithError("ssh failed");
      return;
    }
  }
}

void BM_OpenSshTrueControlMaster(benchmark::State& state) {
  Peer* p = peer(state);
  if (p == nullptr) return;
  const std::string control = (p->sshd.dir() / "control.sock").string();
  const std::string target = p->sshd.user() + "@127.0.0.1";
  // -f: the master goes to the background once it is connected; -O exit ends it below.
  if (test::run_program(p->ssh_command({"-M", "-S", control, "-N", "-f", target})) != 0) {
    state.SkipWithError("ssh control master failed");
    return;
  }
  const auto argv = p->ssh_command({"-S", control, target, "true"});
  for (auto _ : state) {
    if (test::run_program(argv) != 0) {
      state.SkipWithError("ssh over the control master failed");
      break;
    }
  }
  test::run_program(p->ssh_command({"-S", control, "-O", "exit", target}));
}

BENCHMARK(BM_SshExecTrueOnOpenSession)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenSshTrueControlMaster)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenSshTrueNewConnection)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ombrel

BENCHMARK_MAIN();
