/*
 * Reads and writes sync-rules.json. Parsing goes from text to a JSON tree to a RuleJournal through
 * the shared record readers, and each fault is put into words by the shared read-error formatter.
 * Writing passes write_journal_text to the shared journal file writer, which takes the text piece
 * by piece and can hand back the replaced file in `replaced`.
 */
#include "sync/rules/rule_journal.hpp"

#include <utility>

#include "base/file_read.hpp"
#include "base/os_error.hpp"
#include "sync/rules/journal_text.hpp"
#include "transfers/journal_file.hpp"
#include "transfers/record_fields.hpp"

namespace ombrel::sync {
namespace {

using transfers::assign;
using transfers::JsonNode;
using transfers::ReadResult;

ReadResult<RuleJournal> read_journal(const JsonNode& node) {
  RuleJournal out;
  // Indices follow this key list: 0 version, 1 records, 2 remote_watch_disabled.
  transfers::RecordFields fields("Journal", {"version", "records", "remote_watch_disabled"});
  auto read = fields.read(node, [&](std::size_t index, const JsonNode& value) -> ReadResult<void> {
    switch (index) {
      case 0:
        return assign(out.version, transfers::read_u32(value));
      case 1:
        // Each record goes through read_record, so a fault in one record fails the whole journal.
        return assign(out.records, transfers::read_list<Record>(value, read_record));
      default:
        return assign(out.remote_watch_disabled, transfers::read_bool(value));
    }
  });
  if (!read) return unexpected(std::move(read).error());
  // Version and records are required. A missing remote_watch_disabled keeps its default of false.
  if (auto ok = fields.require({0, 1}); !ok) return unexpected(std::move(ok).error());
  return out;
}

}  // namespace

Result<RuleJournal> parse_rule_journal(std::string_view text) {
  auto tree = transfers::parse_record_json(text);
  if (!tree) return unexpected(transfers::format_read_error(tree.error()));
  auto journal = read_journal(*tree);
  if (!journal) return unexpected(transfers::format_read_error(journal.error()));
  return std::move(*journal);
}

Result<std::optional<std::string>> read_rule_journal_file(const std::filesystem::path& path) {
  auto text = read_file_if_present(path);
  // Any failure other than absence becomes the system's text for its error code.
  if (!text) return unexpected(os_error_text(text.error().value()));
  return std::move(*text);
}

Result<void> write_rule_journal_file(const std::filesystem::path& path,
                                     const std::map<std::string, Record>& records,
                                     bool remote_watch_disabled, UniqueFd* replaced) {
  // The shared writer names the transfer journal in this one message.
  if (path.parent_path().empty()) return unexpected(std::string(kSyncJournalHasNoParent));
  return transfers::write_journal_file(
      path,
      [&](const transfers::JournalPieces& write) {
        return write_journal_text(records, remote_watch_disabled, write);
      },
      replaced);
}

}  // namespace ombrel::sync
