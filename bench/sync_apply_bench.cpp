// Applying a comparison of a tree of new 4 KiB files (upload into an empty remote folder):
// sftp_sync's body with its re-scan of both roots, one folder row per folder and one guarded
// transfer per file, strictly one after another, each written to the transfer journal on
// disk. Beside it, in the same run and to the same sshd with the same cipher, OpenSSH's
// `sftp -b` with `put -r` and `rsync -a` over ssh of the same tree.
//
// Counters: seconds of each (the comparison that made the plan is timed apart, compare_s),
// apply_over_sftp and apply_over_rsync (goal ≤ 3.0), and the journal's durable writes and
// the bytes they wrote during the apply (goal ≤ 100 MB at 10,000 files). Every row's
// transfer stays in the journal after it finished; each write adds only what changed.
//
//   OMBREL_BENCH_SYNC_FILES=10000 build/bench/bench_sync_apply   (default 100, the smoke size)

#include <cstdlib>
#include <optional>

#include <benchmark/benchmark.h>

#include "bench/small_files_tree.hpp"
#include "ssh/ssh_session.hpp"
#include "sync/compare_commands.hpp"
#include "sync/plan_apply.hpp"
#include "tests/support/run_sync.hpp"
#include "transfers/operation_registry.hpp"

namespace ombrel {
namespace {

std::size_t file_count() {
  const char* text = std::getenv("OMBREL_BENCH_SYNC_FILES");
  const long value = text ? std::atol(text) : 0;
  return value > 0 ? static_cast<std::size_t>(value) : 100;
}

struct ApplyFigures {
  double compare_s = 0;
  std::uint64_t journal_writes = 0;
  std::uint64_t journal_bytes = 0;
  std::size_t rows = 0;
  std::string error;
};

// The plan of the tree against an empty remote folder, and every row of it selected.
std::optional<std::pair<std::string, std::vector<std::string>>> compare_into(
    const bench::SmallFilesTree& p, const std::filesystem::path& target, ApplyFigures& figures) {
  std::filesystem::create_directories(target);
  sync::CompareRequest request;
  request.op_id = "bench-compare";
  request.session_id = p.session_id;
  request.local_path = p.source.string();
  request.remote_path = target.string();
  request.direction = transfers::TransferDirection::kUpload;
  AppHandle& app = const_cast<bench::SmallFilesTree&>(p).harness.app();
  std::optional<Json> comparison;
  std::optional<JsonText> reply_text;
  figures.compare_s = bench::seconds_of([&] {
    auto reply = test::run_sync(app.runtime(), sync::sftp_compare(std::move(request)));
    if (!reply) figures.error = format_app_error(reply.error());
    if (reply) reply_text = std::move(*reply);
    return reply.has_value();
  });
  if (!reply_text) return std::nullopt;
  comparison = Json::parse(reply_text->text);
  std::vector<std::string> selected;
  for (const Json& change : (*comparison)["changes"]) {
    if (change["action"] != "unchanged") selected.push_back(change["path"].get<std::string>());
  }
  return std::make_pair((*comparison)["planId"].get<std::string>(), std::move(selected));
}

bool core_apply(const bench::SmallFilesTree& p, const std::string& plan_id,
                std::vector<std::string> selected, const std::filesystem::path& target,
                ApplyFigures& figures) {
  transfers::TransferEngine& engine = bench::core_engine(p);
  AppHandle& app = const_cast<bench::SmallFilesTree&>(p).harness.app();
  const std::uint64_t writes_before = engine.journal.file_writes();
  const std::uint64_t bytes_before = engine.journal.bytes_written();
  sync::ApplyEnv env{engine, app.events(), app.runtime().executor(), sync::sync_plan_store(),
                     transfers::operation_registry()};
  sync::ApplyRequest request{"bench-apply", plan_id, std::move(selected), false};
  auto results = test::run_sync(app.runtime(), sync::apply_sync_plan_in(env, std::move(request)));
  figures.journal_writes = engine.journal.file_writes() - writes_before;
  figures.journal_bytes = engine.journal.bytes_written() - bytes_before;
  if (!results) {
    figures.error = format_app_error(results.error());
    return false;
  }
  figures.rows = results->size();
  for (const auto& result : *results) {
    if (result.outcome != "completed") {
      figures.error = result.path + ": " + result.message.value_or(result.outcome);
      return false;
    }
  }
  return bench::files_under(target) == p.files;
}

void BM_SyncApplyUpload(benchmark::State& state) {
  static std::unique_ptr<bench::SmallFilesTree> shared = [&] {
    return test::SshdPeer::available() ? std::make_unique<bench::SmallFilesTree>(file_count())
                                       : nullptr;
  }();
  if (shared == nullptr || !shared->error.empty()) {
    state.SkipWithError(shared == nullptr ? "sshd is not installed" : shared->error.c_str());
    return;
  }
  const bench::SmallFilesTree& p = *shared;
  int round = 0;
  for (auto _ : state) {
    const auto target = [&](const char* name) {
      return p.sshd.dir() / (std::string(name) + std::to_string(round));
    };
    ApplyFigures figures;
    const double sftp =
        bench::seconds_of([&] { return bench::sftp_put_recursive(p, target("sftp")); });
    const double rsync =
        bench::seconds_of([&] { return bench::rsync_over_ssh(p, target("rsync")); });
    auto plan = compare_into(p, target("core"), figures);
    const double core = plan ? bench::seconds_of([&] {
      return core_apply(p, plan->first, std::move(plan->second), target("core"), figures);
    })
                             : -1;
    ++round;
    if (!bench::record_baselines(state, sftp, rsync, core, "apply",
                                 "apply failed: " + figures.error))
      return;
    state.counters["compare_s"] = figures.compare_s;
    state.counters["rows"] = static_cast<double>(figures.rows);
    state.counters["journal_writes"] = static_cast<double>(figures.journal_writes);
    state.counters["journal_bytes"] = static_cast<double>(figures.journal_bytes);
  }
  state.SetLabel(std::string(bench::bench_cipher()) + ", " +
                 bench::small_files_label(p.files, "new"));
}

BENCHMARK(BM_SyncApplyUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace ombrel

BENCHMARK_MAIN();
