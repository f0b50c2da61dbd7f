#include "transfers/journal_load.hpp"

#include <utility>

#include "base/file_read.hpp"
#include "base/os_error.hpp"
#include "transfers/journal_change_log.hpp"
#include "transfers/journal_file.hpp"

namespace ombrel::transfers {
namespace {

// The file's text; nothing when it does not exist.
Result<std::optional<std::string>> read_journal_file(const std::filesystem::path& path) {
  auto text = read_file_if_present(path);
  if (!text) return unexpected("read transfer journal: " + os_error_text(text.error().value()));
  return std::move(*text);
}

// The changes made durable after transfers.json was last replaced.
Result<void> apply_log(const std::optional<std::string>& log, const std::string& text,
                       Journal& journal) {
  if (!log) return {};
  if (auto applied = apply_change_log(*log, digest_of(text), journal); !applied) {
    return unexpected("read transfer journal: " + change_log_path(kJournalFileName).string() + " " +
                      applied.error());
  }
  return {};
}

Result<void> restore(TransferEngine& engine, const Journal& journal) {
  if (auto applied = engine.scheduler.apply_limits(journal.limits); !applied) return applied;
  // The registry starts empty, so of several tasks with one id the first wins.
  for (const Task& task : journal.tasks) {
    engine.board.registry.insert_new(task.id, restore_transfer_entry(task));
  }
  return {};
}

void lock_out(TransferEngine& engine, const std::string& failure) {
  const std::string display = format_app_error(parse_app_error(failure));
  engine.journal.set_load_error(display);
  std::string line(kJournalUnavailable);
  line += display;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

Result<std::optional<Journal>> read_transfer_journal(const std::filesystem::path& path) {
  // The log first: a transfers.json read after it is at least as new, and a newer one
  // holds every line the log had, so a reader racing a writer never misses a change that
  // was durable before it began.
  auto log = read_journal_file(change_log_path(path));
  if (!log) return unexpected(std::move(log).error());
  auto text = read_journal_file(path);
  if (!text) return unexpected(std::move(text).error());
  if (!*text) return std::optional<Journal>();
  auto journal = parse_journal_text(**text);
  if (!journal) return unexpected("read transfer journal: " + journal.error());
  if (journal->version != kJournalVersion)
    return unexpected(std::string("unsupported transfer journal version"));
  if (auto logged = apply_log(*log, **text, *journal); !logged) return unexpected(logged.error());
  return std::optional<Journal>(std::move(*journal));
}

bool load_transfer_journal(TransferEngine& engine, const Result<std::filesystem::path>& data_dir) {
  if (!data_dir) {
    lock_out(engine, data_dir.error());
    return false;
  }
  const std::filesystem::path path = *data_dir / kJournalFileName;
  auto journal = read_transfer_journal(path);
  if (!journal) {
    lock_out(engine, journal.error());
    return false;
  }
  if (*journal) {
    if (auto restored = restore(engine, **journal); !restored) {
      lock_out(engine, restored.error());
      return false;
    }
  }
  engine.journal.set_path(path);
  return true;
}

}  // namespace ombrel::transfers
