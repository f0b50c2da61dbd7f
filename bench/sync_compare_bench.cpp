// The one-off comparison as the interface asks for it (`sftp_compare_progress`, its events
// going to a sink that drops them) on trees of folders of empty files, each against a
// baseline timed in the same iteration, one iteration each:
//
// - BM_LocalScan: the local tree against an empty remote folder (the local scan, a "new" row
//   for every entry, the plan and the reply) vs `find -printf` of the same tree with every
//   entry's kind, size and time, which reads every entry's metadata as the scan must.
// - BM_WholeCompare: the local tree against an equal copy of it on a private sshd on
//   127.0.0.1, mirror on (both scans, every path classified, the plan and the reply) vs
//   `rsync -an --delete` of the same two trees over ssh to the same sshd.
// - BM_RemoteScan: an empty local folder against the remote tree (eight listings in flight
//   on one SFTP session, the listing's attributes reused for every file) vs
//   `rsync -a --list-only` of the remote tree, which lists and stats every entry at the server.
//
// The comparisons use the compare dialog's default exclusion lines. Counters: core_s, the
// baseline's seconds and core_over_<baseline> (goals: at most 2 for each).
//
//   OMBREL_BENCH_SYNC_FOLDERS=2000 build/bench/bench_sync_compare   (default 20, the smoke
//   size). Folders hold 100 empty files, fewer where the tree would pass the 200,000 entries
//   a scan accepts: 2,000 folders of 99 files are exactly 200,000 entries.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/ssh_bench_setup.hpp"
#include "sync/compare_commands.hpp"
#include "tests/support/run_sync.hpp"
#include "tests/support/sshd_peer.hpp"

namespace ombrel {
namespace {

std::size_t folders_from_env() {
  const char* text = std::getenv("OMBREL_BENCH_SYNC_FOLDERS");
  const long value = text ? std::strtol(text, nullptr, 10) : 0;
  return value > 0 ? static_cast<std::size_t>(value) : 20;
}

struct Trees : bench::SshBenchCore {
  test::SshdPeer sshd{bench::bench_cipher_only()};
  std::string session_id;
  std::filesystem::path local;   // the tree the local side scans
  std::filesystem::path remote;  // an equal copy, times and all, for the remote side
  std::filesystem::path empty;
  std::size_t entries = 0;

  Trees() {
    session_id = connect_with_user_key(sshd);
    const std::size_t folders = folders_from_env();
    // Folders and files together stay within the scan's limit of 200,000 entries.
    const std::size_t files = folders * 101 > 200'000 ? 200'000 / folders - 1 : 100;
    local = sshd.dir() / "local";
    remote = sshd.dir() / "remote";
    empty = sshd.dir() / "empty";
    std::filesystem::create_directories(empty);
    for (std::size_t f = 0; f < folders; ++f) {
      const auto folder = local / ("d" + std::to_string(f));
      std::filesystem::create_directories(folder);
      for (std::size_t i = 0; i < files; ++i) std::ofstream(folder / ("f" + std::to_string(i)));
    }
    entries = folders * (files + 1);
    if (bench::time_program({"cp", "-a", local.string(), remote.string()}) < 0) {
      error = "cp -a of the tree failed";
    }
  }

  std::vector<std::string> rsync(std::vector<std::string> options) const {
    std::string shell;
    for (const std::string& word : sshd.openssh_command({})) shell += word + " ";
    std::vector<std::string> argv{"rsync"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"-e", shell});
    return argv;
  }

  std::string at_server(const std::filesystem::path& path) const {
    return sshd.user() + "@127.0.0.1:" + path.string() + "/";
  }
};

Trees* shared_trees(benchmark::State& state) {
  static std::unique_ptr<Trees> trees = bench::make_ssh_setup<Trees>(state);
  if (trees == nullptr) state.SkipWithError("no sshd set-up");
  return trees.get();
}

// Seconds of one comparison, or a negative value with the reason in `why`.
double time_compare(Trees& t, const std::filesystem::path& local,
                    const std::filesystem::path& remote, std::size_t rows, std::string& why) {
  sync::CompareRequest request;
  request.op_id = "bench-compare";
  request.session_id = t.session_id;
  request.local_path = local.string();
  request.remote_path = remote.string();
  request.direction = transfers::TransferDirection::kUpload;
  request.mirror = true;
  request.excludes = {".git", "node_modules", "*.ombrel-part"};  // the dialog's default lines
  const auto start = std::chrono::steady_clock::now();
  auto reply = test::run_sync(t.runtime, sync::sftp_compare_progress(t.app, std::move(request)));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!reply) {
    why = format_app_error(reply.error());
    return -1;
  }
  if (Json::parse(reply->text)["changes"].size() != rows) {
    why = "the comparison missed entries";
    return -1;
  }
  return seconds;
}

void against_baseline(benchmark::State& state, Trees& t, const std::filesystem::path& local,
                      const std::filesystem::path& remote, const std::string& baseline,
                      const std::vector<std::string>& argv) {
  for (auto _ : state) {
    const double base = bench::time_program(argv);
    if (base < 0) {
      state.SkipWithError((baseline + " failed").c_str());
      return;
    }
    std::string why;
    const double core = time_compare(t, local, remote, t.entries, why);
    if (core < 0) {
      state.SkipWithError(why.c_str());
      return;
    }
    state.counters["core_s"] = core;
    state.counters[baseline + "_s"] = base;
    state.counters["core_over_" + baseline] = core / base;
  }
  state.SetLabel(std::to_string(t.entries) + " entries");
}

void BM_LocalScan(benchmark::State& state) {
  Trees* t = shared_trees(state);
  if (t == nullptr) return;
  against_baseline(state, *t, t->local, t->empty, "find",
                   {"find", t->local.string() + "/", "-printf", "%y %s %T@ %p\\n"});
}

void BM_WholeCompare(benchmark::State& state) {
  Trees* t = shared_trees(state);
  if (t == nullptr) return;
  std::vector<std::string> argv = t->rsync({"-an", "--delete"});
  argv.insert(argv.end(), {t->local.string() + "/", t->at_server(t->remote)});
  against_baseline(state, *t, t->local, t->remote, "rsync_dry_run", argv);
}

void BM_RemoteScan(benchmark::State& state) {
  Trees* t = shared_trees(state);
  if (t == nullptr) return;
  std::vector<std::string> argv = t->rsync({"-a", "--list-only"});
  argv.push_back(t->at_server(t->remote));
  against_baseline(state, *t, t->empty, t->remote, "rsync_list", argv);
}

BENCHMARK(BM_LocalScan)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_WholeCompare)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_RemoteScan)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace ombrel

BENCHMARK_MAIN();
