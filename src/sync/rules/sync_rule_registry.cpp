/*
 * Holds the process's rule store and loads it from the rule journal. Queries from transfers and
 * the connection manager take the registry mutex for a single lookup; validation and journal
 * saving take a SyncRuleState the caller already holds locked. Loading reads the file, checks its
 * version, then validates and inserts each record under the lock; a failure is kept as load_error,
 * which then refuses every journal write.
 */
#include "sync/rules/sync_rule_registry.hpp"

#include <cstdio>
#include <utility>

#include "sync/exclusion_rules.hpp"
#include "sync/rules/rule_journal.hpp"
#include "sync/rules/rule_paths.hpp"
#include "transfers/sync_guard.hpp"

namespace ombrel::sync {
namespace {

constexpr std::string_view kJournalUnavailable = "Sync rule journal unavailable: ";

void report_unavailable(std::string_view display) {
  std::string line(kJournalUnavailable);
  line += display;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

bool enabled_in(const SyncRuleState& state, const std::string& rule_id) {
  // A rule in pausing counts as off even while its record is enabled, so sync_owner_enabled
  // reports a stopping rule's owner as off before its run ends.
  if (state.pausing.contains(rule_id)) return false;
  const auto found = state.records.find(rule_id);
  return found != state.records.end() && found->second.rule.enabled;
}

bool overlaps_enabled_rule(const SyncRuleState& state, const Rule& rule) {
  for (const auto& [id, record] : state.records) {
    const Rule& other = record.rule;
    if (id == rule.id || !other.enabled) continue;
    // Local roots clash whatever the host; remote roots only on the same host, so /data on two
    // different hosts is allowed.
    if (sync_roots_overlap(other.local_path, rule.local_path)) return true;
    if (other.host_id == rule.host_id && sync_roots_overlap(other.remote_path, rule.remote_path))
      return true;
  }
  return false;
}

// Puts the journal's records into the store under its lock, the first failure's text
// ending it; records put in before the failure stay (listing and writes are locked out).
Result<void> restore_records(SyncRuleRegistry& registry, RuleJournal journal) {
  return registry.locked([&](SyncRuleState& state) -> Result<void> {
    state.remote_watch_disabled = journal.remote_watch_disabled;
    for (Record& record : journal.records) {
      const std::string id = record.rule.id;
      // Two records with one id fail the whole load.
      if (state.records.contains(id)) return unexpected(std::string(kDuplicateSyncRuleIds));
      // Validating against the state built so far means an enabled rule that overlaps an earlier
      // enabled record fails the load.
      if (auto valid = validate_sync_rule(state, record.rule); !valid) {
        return unexpected(format_app_error(valid.error()));
      }
      state.runtimes.insert_or_assign(id, new_rule_runtime(record.rule));
      state.records.emplace(id, std::move(record));
    }
    return {};
  });
}

Result<void> load_text(SyncRuleRegistry& registry, const std::filesystem::path& path) {
  auto text = read_rule_journal_file(path);
  if (!text) return unexpected(std::move(text).error());
  // An empty inner value ends the load with success and nothing restored.
  if (!*text) return {};
  auto journal = parse_rule_journal(**text);
  if (!journal) return unexpected(std::move(journal).error());
  if (journal->version != kSyncRuleJournalVersion) {
    return unexpected(std::string(kUnsupportedSyncRuleJournalVersion));
  }
  return restore_records(registry, std::move(*journal));
}

}  // namespace

bool SyncRuleRegistry::sync_owner_enabled(const std::optional<std::string>& owner) {
  // A transfer with no owner, or an owner without the rule prefix, is allowed; for "sync-rule:abc"
  // the answer is rule abc's.
  if (!owner || !owner->starts_with(transfers::kSyncRuleOwnerPrefix)) return true;
  return rule_enabled(owner->substr(transfers::kSyncRuleOwnerPrefix.size()));
}

bool SyncRuleRegistry::rule_enabled(const std::string& rule_id) {
  std::lock_guard lock(mutex_);
  return enabled_in(state_, rule_id);
}

bool SyncRuleRegistry::has_enabled_rule(const std::string& host_id) {
  std::lock_guard lock(mutex_);
  for (const auto& [id, record] : state_.records) {
    if (record.rule.enabled && record.rule.host_id == host_id) return true;
  }
  return false;
}

void SyncRuleRegistry::mark_rule_scanning(const std::string& operation_id) {
  if (!operation_id.starts_with(transfers::kSyncRuleOwnerPrefix)) return;
  const std::string rule_id = operation_id.substr(transfers::kSyncRuleOwnerPrefix.size());
  std::lock_guard lock(mutex_);
  // A rule being paused keeps its pausing status, and an operation for an unknown rule changes
  // nothing.
  if (state_.pausing.contains(rule_id)) return;
  const auto found = state_.runtimes.find(rule_id);
  if (found == state_.runtimes.end()) return;
  found->second.status = kStatusScanning;
  found->second.error.reset();
}

SyncRuleRegistry& sync_rule_registry() {
  static SyncRuleRegistry registry;
  return registry;
}

Expected<void, AppError> validate_sync_rule(const SyncRuleState& state, const Rule& rule) {
  // Field checks come first, then overlap for enabled rules only, then the exclusion lines must
  // build a matcher; the first failure is returned.
  if (!rule_fields_valid(rule)) return unexpected(parse_app_error(kInvalidSyncRule));
  if (rule.enabled && overlaps_enabled_rule(state, rule)) {
    return unexpected(parse_app_error(kOverlappingSyncRoots));
  }
  auto matcher = build_exclusion_matcher(rule.excludes);
  if (!matcher) return unexpected(std::move(matcher).error());
  return {};
}

Expected<void, AppError> save_sync_rule_journal(const SyncRuleState& state, UniqueFd* replaced) {
  // A store that failed to load never overwrites the journal.
  if (state.load_error) return unexpected(parse_app_error(*state.load_error));
  // Without a journal path, as before a successful load, saving succeeds and writes nothing.
  if (!state.journal_path) return {};
  auto written = write_rule_journal_file(*state.journal_path, state.records,
                                         state.remote_watch_disabled, replaced);
  if (!written) return unexpected(parse_app_error(written.error()));
  return {};
}

bool load_sync_rule_journal(SyncRuleRegistry& registry,
                            const Result<std::filesystem::path>& data_dir) {
  if (!data_dir) {
    report_unavailable(format_app_error(parse_app_error(data_dir.error())));
    return false;
  }
  const std::filesystem::path path = *data_dir / kSyncRuleJournalFileName;
  if (auto loaded = load_text(registry, path); !loaded) {
    const std::string display = format_app_error(parse_app_error(loaded.error()));
    // The error is kept in the state so later listing and saves fail with it.
    registry.locked([&](SyncRuleState& state) { state.load_error = display; });
    report_unavailable(display);
    return false;
  }
  // A second successful load keeps the first path and is reported as already initialized.
  const bool fresh = registry.locked([&](SyncRuleState& state) {
    if (state.journal_path) return false;
    state.journal_path = path;
    return true;
  });
  if (!fresh) {
    report_unavailable(format_app_error(parse_app_error("sync rule manager already initialized")));
  }
  return fresh;
}

}  // namespace ombrel::sync
