#pragma once

// sync-rules.json: every stored rule with its baseline and the global remote-watch switch.
// Written compactly with records in id order, baselines in path order and every Identity
// key present (null when unknown), with no trailing newline; read strictly: a key given
// twice is refused, unknown keys are ignored, and a fault names its field, line and column.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "base/unique_fd.hpp"
#include "sync/rules/sync_rule.hpp"

namespace ombrel::sync {

inline constexpr std::string_view kSyncRuleJournalFileName = "sync-rules.json";
inline constexpr std::uint32_t kSyncRuleJournalVersion = 1;
inline constexpr std::string_view kUnsupportedSyncRuleJournalVersion =
    "unsupported sync rule journal version";
inline constexpr std::string_view kSyncJournalHasNoParent = "sync journal has no parent";

struct RuleJournal {
  std::uint32_t version = kSyncRuleJournalVersion;
  std::vector<Record> records;  // in file order; the loader refuses a repeated id
  bool remote_watch_disabled = false;
};

// The whole text at once (journal_text.hpp writes it in pieces).
std::string serialize_rule_journal(const std::map<std::string, Record>& records,
                                   bool remote_watch_disabled);

// Any version is read; the loader decides which it accepts.
Result<RuleJournal> parse_rule_journal(std::string_view text);

// The file's text, or nothing when it does not exist; else the system's description.
Result<std::optional<std::string>> read_rule_journal_file(const std::filesystem::path& path);

// The store's text (serialize_rule_journal's bytes, written in pieces) to a temporary
// sibling (".tmp" and six letters or digits, O_EXCL, 0600), flushed, renamed over the
// journal, then the folder flushed. Until the rename succeeds
// the previous file is untouched and the temporary one is removed.
Result<void> write_rule_journal_file(const std::filesystem::path& path,
                                     const std::map<std::string, Record>& records,
                                     bool remote_watch_disabled, UniqueFd* replaced = nullptr);

}  // namespace ombrel::sync
