#pragma once

// transfers.json: the writer every part of the engine calls after a change that must
// survive, and the state the loader leaves for it (the path, or the load error that locks
// every write out until the next start).
//
// A write costs what changed, not what the journal holds: a caller that changed one
// transfer names it, and only that transfer is read from the registry and compared with
// what was last made durable. The change goes to the change log beside the file
// (journal_change_log.hpp) as one synced line; transfers.json itself is replaced, whole,
// only by the first write of a process and when the log would outgrow it. Finished
// transfers therefore stay in the journal without being written again.
//
// Writes are grouped: a caller that arrives while a write is under way is served by the
// next single write, which captures the state after every such caller made its change, and
// each caller returns only once a write that holds its change is durable. Callers hold
// neither the registry lock nor an entry lock.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/app_error.hpp"
#include "transfers/journal_change_log.hpp"
#include "transfers/journal_record.hpp"
#include "transfers/recorded_journal.hpp"

namespace ombrel::transfers {

class TransferJournal {
 public:
  // Builds the journal record from the live registry and limits: every transfer, or only
  // the named ones that the registry holds.
  using Capture = std::function<Journal(const std::vector<std::string>* named)>;
  explicit TransferJournal(Capture capture) : capture_(std::move(capture)) {}

  // Set once by the loader: where to write, or why never to.
  void set_path(std::filesystem::path path);
  void set_load_error(std::string display_text);
  std::optional<std::string> load_error() const;

  // Makes every change durable.
  Result<void> persist();
  // Makes the changes of one transfer durable (its removal, when the registry no longer
  // holds it), and the limits.
  Result<void> persist(const std::string& transfer_id);

  // For a caller about to move a transfer's first bytes: skips the file when nothing but
  // progress (both byte counters, upload offsets and commits) changed since the transfer
  // was last made durable. A resume never trusts a counter past the partial it verifies,
  // every run sets the total again from the source it reads, and a lost commit only
  // uploads a file again, so that progress can wait for the next full write.
  Result<void> persist_before_start(const std::string& transfer_id);

  // How many durable writes were made (replacements of the file and lines of its log);
  // benchmarks and tests read it.
  std::uint64_t file_writes() const;
  // The bytes of all those writes together.
  std::uint64_t bytes_written() const;

 private:
  struct Targets {
    bool all = false;
    std::set<std::string> ids;
  };

  Result<void> persist_targets(std::optional<std::string> transfer_id);
  Result<void> write_batch(const Targets& targets);
  Result<void> replace_file(const std::filesystem::path& path, JournalChange change);
  void count_write(std::uint64_t bytes);

  Capture capture_;

  mutable std::mutex state_mutex_;
  std::optional<std::filesystem::path> path_;
  std::optional<std::string> load_error_;
  bool path_changed_ = false;
  std::uint64_t file_writes_ = 0;
  std::uint64_t bytes_written_ = 0;

  // Group commit: tickets are handed out on arrival; a batch covers every ticket handed
  // out before it captured the state, and the transfers those callers named.
  std::mutex batch_mutex_;
  std::condition_variable batch_done_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t completed_ticket_ = 0;
  Result<void> completed_result_;
  bool writing_ = false;
  Targets pending_;

  // Changed only by the one writer of a batch; read by persist_before_start under the lock.
  mutable std::mutex recorded_mutex_;
  RecordedJournal recorded_;
  ChangeLogWriter log_;
};

// The task with progress left out: what persist_before_start compares.
Task task_without_progress(Task task);

}  // namespace ombrel::transfers
