#include "transfers/journal_load.hpp"

#include <utility>

#include "base/file_read.hpp"
#include "base/os_error.hpp"
#include "transfers/journal_file.hpp"

namespace ombrel::transfers {
namespace {

// The file's text; nothing when it does not exist.
Result<std::optional<std::string>> read_journal_file(const std::filesystem::path& path) {
  auto text = read_file_if_present(path);
  if (!text) return unexpected("read transfer journal: " + os_error_text(text.error().value()));
  return std::move(*text);
}

Result<void> restore(TransferEngine& engine, const std::string& text) {
  auto journal = parse_journal_text(text);
  if (!journal) return unexpected("read transfer journal: " + journal.error());
  if (journal->version != kJournalVersion)
    return unexpected(std::string("unsupported transfer journal version"));
  if (auto applied = engine.scheduler.apply_limits(journal->limits); !applied) return applied;
  // The registry starts empty, so of several tasks with one id the first wins.
  for (const Task& task : journal->tasks) {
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

bool load_transfer_journal(TransferEngine& engine, const Result<std::filesystem::path>& data_dir) {
  if (!data_dir) {
    lock_out(engine, data_dir.error());
    return false;
  }
  const std::filesystem::path path = *data_dir / kJournalFileName;
  auto text = read_journal_file(path);
  if (!text) {
    lock_out(engine, text.error());
    return false;
  }
  if (*text) {
    if (auto restored = restore(engine, **text); !restored) {
      lock_out(engine, restored.error());
      return false;
    }
  }
  engine.journal.set_path(path);
  return true;
}

}  // namespace ombrel::transfers
