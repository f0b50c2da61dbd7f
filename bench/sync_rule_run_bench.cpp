// A sync rule's run over a large tree after one file changed on each side, with both watches
// active: the local root watched through the process's inotify instance, the remote root by
// the watcher helper over the bench's private sshd. Both roots hold the same tree of empty
// files with equal times, so the first run copies nothing; it starts both watches, scans both
// sides in full and fills the baseline, and is timed apart (first_run_s, not counted). Each
// round then edits one local and one remote file and times the next run, picked as the
// scheduler picks it, from its start to its "sync://rules" event. Baseline, in the same
// round: `rsync -a --list-only` of the remote tree over ssh to the same sshd with the same
// cipher, which lists and stats every entry at the server and sends one line each.
//
// Counters: run_s, rsync_s, run_over_rsync (goal ≤ 0.1), first_run_s, entries, and
// local_incremental / remote_incremental: 1 when every round's run refreshed that side from
// its watch alone (the local watch kept, the remote pass logged as incremental only). Timed
// apart, each round: pick_s (the scheduler's pick, before the run's start), journal_save_s
// (one more save of the journal as it stands) and sftp_session_s (one SFTP session opened
// and closed on the bench's connection).
//
//   OMBREL_BENCH_RULE_FOLDERS=2000 OMBREL_BENCH_RULE_FILES=100 build/bench/bench_sync_rule_run
//   (default 20 folders of 10 files, the smoke size). Files per folder are lowered where the
//   tree would pass the 200,000 entries a scan accepts: the full size is 2,000 folders of 99.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bench/ssh_bench_setup.hpp"
#include "sftp/sftp_session.hpp"
#include "sync/diagnostics/sync_diagnostics.hpp"
#include "sync/local_watch/local_watch_service.hpp"
#include "sync/root_scan.hpp"
#include "sync/rule_run/rule_run.hpp"
#include "sync/rule_run/rule_scheduler.hpp"
#include "sync/rule_run/run_end.hpp"
#include "sync/rules/sync_guards.hpp"
#include "sync/rules/sync_rule_commands.hpp"
#include "tests/support/run_sync.hpp"
#include "tests/support/sshd_peer.hpp"
#include "transfers/operation_registry.hpp"
#include "transfers/transfer_engine.hpp"

namespace ombrel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kRuleId = "bench-rule";
constexpr const char* kHostId = "bench-host";
// Every file of both trees carries this modification time, so the two sides match.
constexpr time_t kTreeTime = 1'700'000'000;
// How long the local watch may take to collect an edit on a loaded machine.
constexpr std::chrono::seconds kCollectLimit{60};

std::size_t count_from_env(const char* variable, std::size_t fallback) {
  const char* text = std::getenv(variable);
  const long value = text ? std::strtol(text, nullptr, 10) : 0;
  return value > 0 ? static_cast<std::size_t>(value) : fallback;
}

struct TreeShape {
  std::size_t folders = 20;
  std::size_t files = 10;  // per folder
  std::size_t entries() const { return folders * (files + 1); }
};

// Two folders of two files at least: each round edits a file in one folder locally and a
// file in another remotely.
TreeShape shape_from_env() {
  TreeShape shape;
  shape.folders = std::clamp<std::size_t>(count_from_env("OMBREL_BENCH_RULE_FOLDERS", 20), 2,
                                          sync::kMaxScanEntries / 3);
  shape.files = std::max<std::size_t>(count_from_env("OMBREL_BENCH_RULE_FILES", 10), 2);
  if (shape.entries() > sync::kMaxScanEntries) {
    shape.files = sync::kMaxScanEntries / shape.folders - 1;
  }
  return shape;
}

bool fill_tree(const std::filesystem::path& root, const TreeShape& shape) {
  const timespec times[2] = {{kTreeTime, 0}, {kTreeTime, 0}};
  for (std::size_t f = 0; f < shape.folders; ++f) {
    const auto folder = root / ("d" + std::to_string(f));
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return false;
    for (std::size_t i = 0; i < shape.files; ++i) {
      const auto file = folder / ("f" + std::to_string(i));
      const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0) return false;
      const bool timed = ::futimens(fd, times) == 0;
      ::close(fd);
      if (!timed) return false;
    }
  }
  return true;
}

bool write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

// Keeps the last "sync://rules" event and when it arrived.
class RuleEventClock final : public EventSink {
 public:
  struct Seen {
    Clock::time_point at;
    Json snapshot;
  };

  void deliver(std::string_view name, const Json& payload) override {
    if (name != sync::kRulesEvent) return;
    std::lock_guard lock(mutex_);
    last_ = Seen{Clock::now(), payload};
  }
  std::optional<Seen> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(last_, std::nullopt);
  }

 private:
  std::mutex mutex_;
  std::optional<Seen> last_;
};

struct RuleBench : bench::SshBenchCoreWith<RuleEventClock> {
  test::SshdPeer sshd{bench::bench_cipher_only()};
  TreeShape shape = shape_from_env();
  std::string session_id;
  std::filesystem::path local_root;
  std::filesystem::path remote_root;
  std::filesystem::path diagnostics;
  sync::RuleRunEnv env;

  RuleBench() {
    session_id = connect_with_user_key(sshd);
    if (!error.empty()) return;
    local_root = dir.path() / "local";
    remote_root = sshd.dir() / "remote";
    if (!fill_tree(local_root, shape) || !fill_tree(remote_root, shape)) {
      error = "could not build the trees";
      return;
    }
    if (auto stored = store_rule(); !stored) error = stored.error();
  }

  // The rule's watches go while the sessions and the runtime still run: the helper's channel
  // and the inotify watches are closed by their owners here, not at the process's exit.
  ~RuleBench() {
    sync::sync_rule_registry().locked([](sync::SyncRuleState& state) {
      state.local_watches.erase(kRuleId);
      state.remote_watches.erase(kRuleId);
    });
  }

  // What set-up does for rules (the diagnostics log, the engine's guard, the journal), then
  // the rule saved as the dialog saves it; the host is the bench's session.
  Result<void> store_rule() {
    diagnostics = dir.path() / sync::kSyncDiagnosticsFileName;
    sync::set_sync_diagnostics_path(diagnostics);
    transfers::TransferEngine& engine = transfers::transfer_engine();
    engine.journal.set_path(dir.path() / "transfers.json");
    engine.sync_guard = sync::make_rule_sync_guard(sync::sync_rule_registry());
    if (!sync::load_sync_rule_journal(sync::sync_rule_registry(), app.app_data_dir())) {
      return unexpected(std::string("the rule journal could not be set up"));
    }
    sync::Rule rule;
    rule.id = kRuleId;
    rule.name = "bench";
    rule.host_id = kHostId;
    rule.host_name = "bench";
    rule.local_path = local_root.string();
    rule.remote_path = remote_root.string();
    rule.mode = "both";
    rule.excludes = {".git", "node_modules", "*.ombrel-part"};
    rule.interval_seconds = 2;
    rule.enabled = true;
    rule.propagate_deletes = false;
    rule.conflict_policy = "manual";
    if (auto saved = sync::sync_rule_save(app, rule); !saved) {
      return unexpected(format_app_error(saved.error()));
    }
    env = sync::RuleRunEnv{&app,
                           &sync::sync_rule_registry(),
                           &engine,
                           &transfers::operation_registry(),
                           [this](const std::string& host_id) -> std::optional<std::string> {
                             if (host_id != kHostId) return std::nullopt;
                             return session_id;
                           },
                           sync::local_watch_service(),
                           sync::RuleTiming::standard()};
    if (!env.watch_service) return unexpected(std::string("inotify is unavailable"));
    return {};
  }

  std::vector<std::string> rsync_list_argv() const {
    std::string shell;
    for (const std::string& word : sshd.openssh_command({"-c", bench::bench_cipher()})) {
      shell += word + " ";
    }
    return {"rsync", "-a",  "--list-only",
            "-e",    shell, sshd.user() + "@127.0.0.1:" + remote_root.string() + "/"};
  }
};

struct RunFigures {
  double seconds = -1;
  Json snapshot;
  std::string error;
};

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// One run, picked as the scheduler's pass picks a due rule (whatever its next due time) and
// timed from its start to its "sync://rules" event. The pick itself, which copies the
// rule's record, is timed apart.
RunFigures run_rule_once(RuleBench& b, double* pick_seconds = nullptr) {
  RunFigures figures;
  sync::SchedulerEnv scheduler{b.env.session_of_host, &b.env.engine->scopes,
                               [] { return Clock::time_point::max(); }};
  const Clock::time_point pick_start = Clock::now();
  auto picked = b.env.registry->locked(
      [&](sync::SyncRuleState& state) { return sync::pick_due_rules(state, scheduler); });
  if (pick_seconds) *pick_seconds = seconds_since(pick_start);
  if (picked.size() != 1 || !picked.front().session) {
    figures.error = "the rule could not be picked";
    return figures;
  }
  b.sink.take();
  const Clock::time_point start = Clock::now();
  test::run_sync(b.runtime, sync::run_sync_rule(b.env, std::move(picked.front())));
  auto seen = b.sink.take();
  if (!seen) {
    figures.error = "the run published no \"sync://rules\" event";
    return figures;
  }
  figures.seconds = std::chrono::duration<double>(seen->at - start).count();
  figures.snapshot = std::move(seen->snapshot);
  if (figures.snapshot.value("status", "") != "watching") {
    figures.error = "the run ended " + figures.snapshot.dump();
  }
  return figures;
}

std::optional<Clock::time_point> local_watch_started() {
  return sync::sync_rule_registry().locked(
      [](sync::SyncRuleState& state) -> std::optional<Clock::time_point> {
        const auto watch = state.local_watches.find(kRuleId);
        if (watch == state.local_watches.end() || !watch->second.changes) return std::nullopt;
        return watch->second.started;
      });
}

// Waits until the rule's local watch collected `relative` (or gave up its collection, which
// the run then shows as a full local scan).
bool local_edit_collected(const std::filesystem::path& relative) {
  const Clock::time_point limit = Clock::now() + kCollectLimit;
  while (Clock::now() < limit) {
    const bool seen = sync::sync_rule_registry().locked([&](sync::SyncRuleState& state) {
      const auto watch = state.local_watches.find(kRuleId);
      if (watch == state.local_watches.end() || !watch->second.changes) return true;
      return watch->second.changes->discarded() || watch->second.changes->holds(relative);
    });
    if (seen) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

std::vector<Json> diagnostics_records(const std::filesystem::path& log) {
  std::vector<Json> records;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) records.push_back(Json::parse(line, nullptr, false));
  }
  return records;
}

// The remote pass of the records written since `from`: incremental only, no full listing.
bool remote_pass_incremental(const std::vector<Json>& records, std::size_t from) {
  bool incremental = false;
  for (std::size_t i = from; i < records.size(); ++i) {
    const Json& record = records[i];
    if (!record.is_object() || record.value("event", "") != "remote_scan") continue;
    const Json details = record.value("details", Json::object());
    if (!details.is_object() || details.value("mode", "") != "incremental") return false;
    incremental = true;
  }
  return incremental;
}

// What a run cannot leave out, each timed alone: one save of the journal as it stands (the
// whole baseline, flushed), and one SFTP session opened and closed (a run with a change on
// each side opens four: the remote pass, each apply and the verifications).
double journal_save_seconds() {
  return sync::sync_rule_registry().locked([](sync::SyncRuleState& state) {
    const Clock::time_point start = Clock::now();
    const bool saved = static_cast<bool>(sync::save_sync_rule_journal(state));
    return saved ? seconds_since(start) : -1.0;
  });
}

double sftp_session_seconds(RuleBench& b) {
  const Clock::time_point start = Clock::now();
  auto session = test::run_sync(b.runtime, sftp::open_sftp_session(b.session_id));
  if (!session || !session->close()) return -1;
  return seconds_since(start);
}

bool has_completed(const Json& snapshot, const std::string& path) {
  for (const Json& result : snapshot.value("results", Json::array())) {
    if (result.value("path", "") == path && result.value("outcome", "") == "completed") {
      return true;
    }
  }
  return false;
}

void BM_SyncRuleRunAfterOneChangePerSide(benchmark::State& state) {
  auto bench_setup = bench::make_ssh_setup<RuleBench>(state);
  if (bench_setup == nullptr) return;
  RuleBench& b = *bench_setup;

  RunFigures first = run_rule_once(b);
  if (!first.error.empty()) return state.SkipWithError(("first run: " + first.error).c_str());
  if (first.snapshot["remoteWatch"] != "active") {
    return state.SkipWithError(
        ("no remote watch after the first run; see " + b.diagnostics.string()).c_str());
  }
  if (!first.snapshot["results"].empty()) {
    return state.SkipWithError("the first run copied although both trees match");
  }

  bool local_incremental = true;
  bool remote_incremental = true;
  double run_total = 0;
  double rsync_total = 0;
  double pick_total = 0;
  double journal_total = 0;
  double sftp_total = 0;
  std::size_t round = 0;
  for (auto _ : state) {
    const std::string local_edit = "d" + std::to_string(round % b.shape.folders) + "/f0";
    const std::string remote_edit = "d" + std::to_string((round + 1) % b.shape.folders) + "/f1";
    const std::string local_text = "local edit " + std::to_string(round) + "\n";
    const std::string remote_text = "remote edit " + std::to_string(round) + "\n";
    ++round;
    if (!write_file(b.local_root / local_edit, local_text) ||
        !write_file(b.remote_root / remote_edit, remote_text)) {
      return state.SkipWithError("could not edit the trees");
    }
    if (!local_edit_collected(local_edit)) {
      return state.SkipWithError("the local watch did not see the edit");
    }
    const std::optional<Clock::time_point> watch_before = local_watch_started();
    const std::size_t records_before = diagnostics_records(b.diagnostics).size();

    double pick = 0;
    const RunFigures run = run_rule_once(b, &pick);
    if (!run.error.empty()) return state.SkipWithError(run.error.c_str());
    if (!has_completed(run.snapshot, local_edit) || !has_completed(run.snapshot, remote_edit) ||
        test::read_text(b.remote_root / local_edit) != local_text ||
        test::read_text(b.local_root / remote_edit) != remote_text) {
      return state.SkipWithError(("the edits were not copied: " + run.snapshot.dump()).c_str());
    }
    local_incremental = local_incremental && watch_before && local_watch_started() == watch_before;
    remote_incremental =
        remote_incremental &&
        remote_pass_incremental(diagnostics_records(b.diagnostics), records_before);

    const double rsync = bench::time_program(b.rsync_list_argv());
    if (rsync < 0) return state.SkipWithError("rsync --list-only failed");
    const double journal = journal_save_seconds();
    const double sftp = sftp_session_seconds(b);
    if (journal < 0 || sftp < 0) return state.SkipWithError("the journal or a session failed");
    state.SetIterationTime(run.seconds);
    run_total += run.seconds;
    rsync_total += rsync;
    pick_total += pick;
    journal_total += journal;
    sftp_total += sftp;
  }
  const auto rounds = static_cast<double>(round);
  state.counters["first_run_s"] = first.seconds;
  state.counters["run_s"] = run_total / rounds;
  state.counters["rsync_s"] = rsync_total / rounds;
  state.counters["run_over_rsync"] = run_total / rsync_total;
  state.counters["pick_s"] = pick_total / rounds;
  state.counters["journal_save_s"] = journal_total / rounds;
  state.counters["sftp_session_s"] = sftp_total / rounds;
  state.counters["entries"] = static_cast<double>(b.shape.entries());
  state.counters["local_incremental"] = local_incremental ? 1 : 0;
  state.counters["remote_incremental"] = remote_incremental ? 1 : 0;
  state.SetLabel(std::string(bench::bench_cipher()) + ", " + std::to_string(b.shape.folders) +
                 " folders of " + std::to_string(b.shape.files) + " empty files on each side");
}

BENCHMARK(BM_SyncRuleRunAfterOneChangePerSide)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

}  // namespace
}  // namespace ombrel

BENCHMARK_MAIN();
