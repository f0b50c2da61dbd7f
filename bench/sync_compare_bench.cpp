// The one-off comparison's scans over a tree of folders of empty files. The remote scan
// (sftp_compare of the tree against an empty local root: eight listings in flight on one
// SFTP session, the listing's attributes reused for every file) runs beside rsync's listing
// of the same tree (`rsync -a --list-only` over ssh to the same sshd), which lists and
// stats every entry at the server and sends one line each. The local scan (the tree against
// an empty remote root: one entry at a time on the blocking pool) runs beside
// `find -printf`, which also reads every entry's metadata.
//
//   OMBREL_BENCH_SYNC_FOLDERS=2000 build/bench/bench_sync_compare   (default 20, the smoke
//   size). Folders hold 100 empty files, fewer where the tree would pass the 200,000 entries
//   a scan accepts: 2,000 folders of 99 files are exactly 200,000 entries.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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

struct Tree : bench::SshBenchCore {
  test::SshdPeer sshd;
  std::string session_id;
  std::filesystem::path tree;
  std::filesystem::path empty;
  std::size_t entries = 0;

  Tree() {
    session_id = connect_with_user_key(sshd);
    const std::size_t folders = folders_from_env();
    // Folders and files together stay within the scan's limit of 200,000 entries.
    const std::size_t files = folders * 101 > 200'000 ? 200'000 / folders - 1 : 100;
    tree = sshd.dir() / "tree";
    empty = sshd.dir() / "empty";
    std::filesystem::create_directories(empty);
    for (std::size_t f = 0; f < folders; ++f) {
      const auto folder = tree / ("d" + std::to_string(f));
      std::filesystem::create_directories(folder);
      for (std::size_t i = 0; i < files; ++i) std::ofstream(folder / ("f" + std::to_string(i)));
    }
    entries = folders * (files + 1);
  }
};

Tree* shared_tree(benchmark::State& state) {
  static std::unique_ptr<Tree> tree = bench::make_ssh_setup<Tree>(state);
  if (tree == nullptr) state.SkipWithError("no sshd set-up");
  return tree.get();
}

sync::CompareRequest request_for(const Tree& t, const std::filesystem::path& local,
                                 const std::filesystem::path& remote) {
  sync::CompareRequest request;
  request.op_id = "bench-compare";
  request.session_id = t.session_id;
  request.local_path = local.string();
  request.remote_path = remote.string();
  request.direction = transfers::TransferDirection::kDownload;
  return request;
}

void compare(benchmark::State& state, bool remote_tree) {
  Tree* t = shared_tree(state);
  if (t == nullptr) return;
  for (auto _ : state) {
    auto request =
        remote_tree ? request_for(*t, t->empty, t->tree) : request_for(*t, t->tree, t->empty);
    auto reply = test::run_sync(t->runtime, sync::sftp_compare(std::move(request)));
    if (!reply) {
      state.SkipWithError(format_app_error(reply.error()).c_str());
      return;
    }
    if ((*reply)["changes"].size() != t->entries) {
      state.SkipWithError("the comparison missed entries");
      return;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * t->entries));
  state.SetLabel(std::to_string(t->entries) + " entries");
}

void baseline(benchmark::State& state, const std::vector<std::string>& argv) {
  Tree* t = shared_tree(state);
  if (t == nullptr) return;
  for (auto _ : state) {
    const double seconds = bench::time_program(argv);
    if (seconds < 0) {
      state.SkipWithError(("failed: " + argv.front()).c_str());
      return;
    }
    state.SetIterationTime(seconds);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * t->entries));
  state.SetLabel(std::to_string(t->entries) + " entries");
}

void BM_CompareRemoteScan(benchmark::State& state) { compare(state, true); }

void BM_RsyncListOnly(benchmark::State& state) {
  Tree* t = shared_tree(state);
  if (t == nullptr) return;
  std::string shell;
  for (const std::string& word : t->sshd.openssh_command({})) shell += word + " ";
  baseline(state, {"rsync", "-a", "--list-only", "-e", shell,
                   t->sshd.user() + "@127.0.0.1:" + t->tree.string() + "/"});
}

void BM_CompareLocalScan(benchmark::State& state) { compare(state, false); }

void BM_FindPrintf(benchmark::State& state) {
  Tree* t = shared_tree(state);
  if (t == nullptr) return;
  baseline(state, {"find", t->tree.string() + "/", "-printf", "%y %s %T@ %p\\n"});
}

BENCHMARK(BM_CompareRemoteScan)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RsyncListOnly)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_CompareLocalScan)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindPrintf)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
}  // namespace ombrel

BENCHMARK_MAIN();
