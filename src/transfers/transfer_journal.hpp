#pragma once

// transfers.json: the writer every part of the engine calls after a change that must
// survive, and the state the loader leaves for it (the path, or the load error that locks
// every write out until the next start).
//
// Writes are grouped: a caller that arrives while a write is under way is served by the
// next single write, which captures the state after every such caller made its change, and
// each caller returns only once a write that holds its change is durable. A text equal to
// the last one written touches no file. Callers hold neither the registry lock nor an
// entry lock.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "base/app_error.hpp"
#include "transfers/journal_record.hpp"
#include "transfers/journal_text_cache.hpp"

namespace ombrel::transfers {

class TransferJournal {
 public:
  // Builds the journal record from the live registry and limits.
  using Capture = std::function<Journal()>;
  explicit TransferJournal(Capture capture) : capture_(std::move(capture)) {}

  // Set once by the loader: where to write, or why never to.
  void set_path(std::filesystem::path path);
  void set_load_error(std::string display_text);
  std::optional<std::string> load_error() const;

  // Writes the journal unless its text is the last one written.
  Result<void> persist();

  // For a caller about to move a transfer's first bytes: skips the file when nothing but
  // progress (both byte counters, upload offsets and commits) changed since the last durable
  // write. A resume never trusts a counter past the partial it verifies, every run sets the
  // total again from the source it reads, and a lost commit only uploads a file again, so
  // that progress can wait for the next full write.
  Result<void> persist_before_start();

  // How many times the file was replaced; benchmarks and tests read it.
  std::uint64_t file_writes() const;
  // The bytes of all those files together.
  std::uint64_t bytes_written() const;

 private:
  Result<void> write_batch();

  Capture capture_;

  mutable std::mutex state_mutex_;
  std::optional<std::filesystem::path> path_;
  std::optional<std::string> load_error_;

  // Group commit: tickets are handed out on arrival; a batch covers every ticket handed
  // out before it captured the state.
  std::mutex batch_mutex_;
  std::condition_variable batch_done_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t completed_ticket_ = 0;
  Result<void> completed_result_;
  bool writing_ = false;

  // Touched only by the one writer of a batch.
  JournalTextCache text_cache_;
  std::string last_text_;
  std::optional<Journal> last_control_;
  std::uint64_t file_writes_ = 0;
  std::uint64_t bytes_written_ = 0;
};

// The journal with progress left out: what persist_before_start compares.
Journal journal_without_progress(Journal journal);

}  // namespace ombrel::transfers
