// A folder of small files uploaded through `upload_dir` (start command, runner, scan,
// prepare with its LSTATs, one internal child per file on its own SFTP session, the journal
// on disk) against OpenSSH's `sftp -b` with `put -r` and against `rsync -a` over ssh, all
// three to the same sshd with the same cipher in the same run, one iteration each; and the
// same tree downloaded through `sftp_download_dir` (scan, conflict check, one pull per file,
// four at once) against `get -r` and `rsync -a` from the same sshd.
//
// Counters: seconds of each, core_over_sftp (goal ≤ 1.0) and core_over_rsync (the mark to
// aim for is 2), and the core's journal writes, journal bytes written and SFTP sessions
// opened during its transfer; for the download also the client side's CPU seconds of each
// (`*_cpu_s`: this process for the core, the waited-for `sftp`/`rsync` and their `ssh` for
// the baselines; the server's share is not counted).
//
//   OMBREL_BENCH_FOLDER_FILES=10000 build/bench/bench_folder_transfer   (default 200, the smoke
//   size)

#include <chrono>
#include <cstdlib>
#include <thread>

#include <benchmark/benchmark.h>

#include "bench/small_files_tree.hpp"
#include "ssh/ssh_session.hpp"
#include "transfers/folder_start_commands.hpp"

namespace ombrel {
namespace {

std::size_t file_count() {
  const char* text = std::getenv("OMBREL_BENCH_FOLDER_FILES");
  const long value = text ? std::atol(text) : 0;
  return value > 0 ? static_cast<std::size_t>(value) : 200;
}

using Peer = bench::SmallFilesTree;
using bench::files_under;
using bench::rsync_from_ssh;
using bench::rsync_over_ssh;
using bench::seconds_and_cpu_of;
using bench::seconds_of;
using bench::sftp_get_recursive;
using bench::sftp_put_recursive;

struct CoreFigures {
  std::uint64_t journal_writes = 0;
  std::uint64_t journal_bytes = 0;
  std::uint64_t sessions = 0;
  double peak_rss_mib = 0;  // the process's peak during the transfer
  std::string error;
};

// Starts a folder transfer with `start(env)` and waits for its end.
template <class Start>
bool core_transfer(const Peer& p, const std::filesystem::path& target, CoreFigures& figures,
                   Start start) {
  transfers::TransferEngine& engine = bench::core_engine(p);
  const std::uint64_t writes_before = engine.journal.file_writes();
  const std::uint64_t bytes_before = engine.journal.bytes_written();
  AppHandle& app = const_cast<Peer&>(p).harness.app();
  const std::size_t sessions_before = p.sshd.sftp_sessions_started();
  bench::reset_peak_rss();
  transfers::StartEnv env{engine, app.events(), app.runtime().executor()};
  Result<std::string> id = start(env);
  if (!id) {
    figures.error = id.error();
    return false;
  }
  const transfers::TransferHandle entry = engine.board.registry.find(*id);
  // Polled every 10 ms: a tighter wait shows in the process's CPU seconds.
  while (entry->running.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  figures.journal_writes = engine.journal.file_writes() - writes_before;
  figures.journal_bytes = engine.journal.bytes_written() - bytes_before;
  figures.sessions = p.sshd.sftp_sessions_started() - sessions_before;
  figures.peak_rss_mib = bench::peak_rss_mib();
  if (auto error = entry->error().get()) {
    figures.error = *error;
    return false;
  }
  return files_under(target) == p.files;
}

bool core_upload(const Peer& p, const std::filesystem::path& target, CoreFigures& figures) {
  return core_transfer(p, target, figures, [&](transfers::StartEnv env) {
    return transfers::upload_dir_in(env, p.session_id, p.source.string(), target.string(), {});
  });
}

bool core_download(const Peer& p, const std::filesystem::path& target, CoreFigures& figures) {
  return core_transfer(p, target, figures, [&](transfers::StartEnv env) {
    return transfers::sftp_download_dir_in(env, p.session_id, p.source.string(), target.string(),
                                           std::nullopt, std::nullopt);
  });
}

const Peer* shared_peer(benchmark::State& state) {
  if (!test::SshdPeer::available()) {
    state.SkipWithError("sshd is not installed");
    return nullptr;
  }
  static Peer* shared = bench::kept_for_run(new Peer(file_count()));
  if (!shared->error.empty()) {
    state.SkipWithError(shared->error.c_str());
    return nullptr;
  }
  return shared;
}

void label(benchmark::State& state, const Peer& p) {
  state.SetLabel(std::string(bench::bench_cipher()) + ", " + bench::small_files_label(p.files));
}

void record_core_figures(benchmark::State& state, const CoreFigures& figures) {
  state.counters["journal_writes"] = static_cast<double>(figures.journal_writes);
  state.counters["journal_bytes"] = static_cast<double>(figures.journal_bytes);
  state.counters["sftp_sessions"] = static_cast<double>(figures.sessions);
  state.counters["core_peak_rss_mib"] = figures.peak_rss_mib;
}

void BM_FolderUpload(benchmark::State& state) {
  const Peer* shared = shared_peer(state);
  if (!shared) return;
  const Peer& p = *shared;
  int round = 0;
  for (auto _ : state) {
    const auto target = [&](const char* name) {
      return p.sshd.dir() / (std::string(name) + std::to_string(round));
    };
    CoreFigures figures;
    const double sftp = seconds_of([&] { return sftp_put_recursive(p, target("sftp")); });
    const double rsync = seconds_of([&] { return rsync_over_ssh(p, target("rsync")); });
    const double core = seconds_of([&] { return core_upload(p, target("core"), figures); });
    ++round;
    if (!bench::record_baselines(state, sftp, rsync, core, "core",
                                 "upload_dir failed: " + figures.error))
      return;
    record_core_figures(state, figures);
  }
  label(state, p);
}

void BM_FolderDownload(benchmark::State& state) {
  const Peer* shared = shared_peer(state);
  if (!shared) return;
  const Peer& p = *shared;
  int round = 0;
  for (auto _ : state) {
    const auto target = [&](const char* name) {
      return p.sshd.dir() / (std::string(name) + std::to_string(round));
    };
    CoreFigures figures;
    const auto [sftp, sftp_cpu] = seconds_and_cpu_of(
        RUSAGE_CHILDREN, [&] { return sftp_get_recursive(p, target("get-sftp")); });
    const auto [rsync, rsync_cpu] =
        seconds_and_cpu_of(RUSAGE_CHILDREN, [&] { return rsync_from_ssh(p, target("get-rsync")); });
    const auto [core, core_cpu] = seconds_and_cpu_of(
        RUSAGE_SELF, [&] { return core_download(p, target("get-core"), figures); });
    ++round;
    if (!bench::record_baselines(state, sftp, rsync, core, "core",
                                 "sftp_download_dir failed: " + figures.error,
                                 "sftp get -r failed"))
      return;
    record_core_figures(state, figures);
    state.counters["sftp_cpu_s"] = sftp_cpu;
    state.counters["rsync_cpu_s"] = rsync_cpu;
    state.counters["core_cpu_s"] = core_cpu;
  }
  label(state, p);
}

BENCHMARK(BM_FolderUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_FolderDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace ombrel

BENCHMARK_MAIN();
