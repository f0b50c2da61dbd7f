#include "transfers/transfer_journal.hpp"

#include "transfers/journal_file.hpp"

namespace ombrel::transfers {

Journal journal_without_progress(Journal journal) {
  for (Task& task : journal.tasks) {
    task.transferred = 0;
    task.total = 0;
    for (auto& [path, baseline] : task.upload) {
      baseline.offset = 0;
      baseline.committed = false;
    }
  }
  return journal;
}

void TransferJournal::set_path(std::filesystem::path path) {
  std::lock_guard lock(state_mutex_);
  path_ = std::move(path);
}

void TransferJournal::set_load_error(std::string display_text) {
  std::lock_guard lock(state_mutex_);
  load_error_ = std::move(display_text);
}

std::optional<std::string> TransferJournal::load_error() const {
  std::lock_guard lock(state_mutex_);
  return load_error_;
}

std::uint64_t TransferJournal::bytes_written() const {
  std::lock_guard lock(state_mutex_);
  return bytes_written_;
}

std::uint64_t TransferJournal::file_writes() const {
  std::lock_guard lock(state_mutex_);
  return file_writes_;
}

Result<void> TransferJournal::persist() {
  std::unique_lock lock(batch_mutex_);
  const std::uint64_t ticket = ++next_ticket_;
  while (true) {
    if (completed_ticket_ >= ticket) return completed_result_;
    if (!writing_) break;
    batch_done_.wait(lock);
  }
  // This caller writes for everyone who arrived so far; those arriving from here on wait
  // for the next batch, since the capture below may miss their change.
  writing_ = true;
  const std::uint64_t covered = next_ticket_;
  lock.unlock();
  Result<void> result = write_batch();
  lock.lock();
  writing_ = false;
  completed_ticket_ = covered;
  completed_result_ = result;
  batch_done_.notify_all();
  return result;
}

Result<void> TransferJournal::persist_before_start() {
  {
    std::lock_guard lock(state_mutex_);
    if (load_error_) return unexpected(*load_error_);
    if (!path_) return {};
  }
  {
    std::lock_guard lock(batch_mutex_);
    const bool nothing_in_flight = !writing_ && completed_ticket_ == next_ticket_;
    if (nothing_in_flight && last_control_ &&
        journal_without_progress(capture_()) == *last_control_) {
      return {};
    }
  }
  return persist();
}

Result<void> TransferJournal::write_batch() {
  std::optional<std::filesystem::path> path;
  {
    std::lock_guard lock(state_mutex_);
    if (load_error_) return unexpected(*load_error_);
    path = path_;
  }
  if (!path) return {};
  Journal journal = capture_();
  std::string text = text_cache_.text_of(journal);
  if (text == last_text_) return {};
  if (auto written = write_journal_file(*path, text); !written) return written;
  last_text_ = std::move(text);
  last_control_ = journal_without_progress(std::move(journal));
  std::lock_guard lock(state_mutex_);
  ++file_writes_;
  bytes_written_ += last_text_.size();
  return {};
}

}  // namespace ombrel::transfers
