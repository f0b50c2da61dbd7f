#include "transfers/transfer_journal.hpp"

#include <utility>

#include "transfers/journal_file.hpp"

namespace ombrel::transfers {

Task task_without_progress(Task task) {
  task.transferred = 0;
  task.total = 0;
  for (auto& [path, baseline] : task.upload) {
    baseline.offset = 0;
    baseline.committed = false;
  }
  return task;
}

void TransferJournal::set_path(std::filesystem::path path) {
  std::lock_guard lock(state_mutex_);
  path_ = std::move(path);
  path_changed_ = true;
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

void TransferJournal::count_write(std::uint64_t bytes) {
  std::lock_guard lock(state_mutex_);
  ++file_writes_;
  bytes_written_ += bytes;
}

Result<void> TransferJournal::persist() { return persist_targets(std::nullopt); }

Result<void> TransferJournal::persist(const std::string& transfer_id) {
  return persist_targets(transfer_id);
}

Result<void> TransferJournal::persist_targets(std::optional<std::string> transfer_id) {
  std::unique_lock lock(batch_mutex_);
  const std::uint64_t ticket = ++next_ticket_;
  if (transfer_id) {
    pending_.ids.insert(std::move(*transfer_id));
  } else {
    pending_.all = true;
  }
  while (true) {
    if (completed_ticket_ >= ticket) return completed_result_;
    if (!writing_) break;
    batch_done_.wait(lock);
  }
  // This caller writes for everyone who arrived so far; those arriving from here on wait
  // for the next batch, since the capture below may miss their change.
  writing_ = true;
  const std::uint64_t covered = next_ticket_;
  Targets targets = std::exchange(pending_, Targets{});
  lock.unlock();
  Result<void> result = write_batch(targets);
  lock.lock();
  if (!result) {
    // The next batch takes them up again: a caller of this batch that wakes only after the
    // next one ended gets that batch's result, which must then cover its change too.
    pending_.all = pending_.all || targets.all;
    pending_.ids.merge(targets.ids);
  }
  writing_ = false;
  completed_ticket_ = covered;
  completed_result_ = result;
  batch_done_.notify_all();
  return result;
}

Result<void> TransferJournal::persist_before_start(const std::string& transfer_id) {
  bool path_changed = false;
  {
    std::lock_guard lock(state_mutex_);
    if (load_error_) return unexpected(*load_error_);
    if (!path_) return {};
    path_changed = path_changed_;
  }
  const std::vector<std::string> named{transfer_id};
  Journal captured = capture_(&named);
  if (!path_changed && !captured.tasks.empty()) {
    std::lock_guard lock(recorded_mutex_);
    const Task* recorded = recorded_.find(transfer_id);
    if (recorded &&
        task_without_progress(*recorded) == task_without_progress(captured.tasks.front())) {
      return {};
    }
  }
  return persist(transfer_id);
}

Result<void> TransferJournal::write_batch(const Targets& targets) {
  std::optional<std::filesystem::path> path;
  {
    std::lock_guard lock(state_mutex_);
    if (load_error_) return unexpected(*load_error_);
    path = path_;
    if (std::exchange(path_changed_, false)) {
      // What was recorded belongs to another file.
      log_.stop();
      std::lock_guard recorded_lock(recorded_mutex_);
      recorded_ = RecordedJournal();
    }
  }
  if (!path) return {};
  // Until this process has written the journal once, only the whole registry tells what
  // the file must hold.
  const bool all = targets.all || !recorded_.recorded();
  const std::vector<std::string> named(targets.ids.begin(), targets.ids.end());
  Journal captured = capture_(all ? nullptr : &named);
  JournalChange change = recorded_.change_to(std::move(captured), all ? nullptr : &named);
  if (change.empty()) return {};
  std::optional<std::uint64_t> after = log_.continues();
  if (after && log_.size() + change.text_size() <= recorded_.text_size()) {
    const std::string line = change_log_line(change, *after);
    if (log_.size() + line.size() <= recorded_.text_size()) {
      if (auto appended = log_.append(change_log_path(*path), line); !appended) return appended;
      count_write(line.size());
      std::lock_guard lock(recorded_mutex_);
      recorded_.apply(std::move(change));
      return {};
    }
  }
  return replace_file(*path, std::move(change));
}

Result<void> TransferJournal::replace_file(const std::filesystem::path& path,
                                           JournalChange change) {
  TextDigest digest;
  std::uint64_t bytes = 0;
  auto written = write_journal_file(path, [&](const JournalPieces& write) {
    return recorded_.write_text(
        [&](std::string_view piece) {
          digest.add(piece);
          bytes += piece.size();
          return write(piece);
        },
        &change);
  });
  if (!written) {
    // The file may have been replaced all the same (a failed folder sync): lines that
    // continue the old text would be passed over, so the next change replaces it again.
    log_.stop();
    return written;
  }
  log_.continue_after(digest.value());
  count_write(bytes);
  std::lock_guard lock(recorded_mutex_);
  recorded_.apply(std::move(change));
  return {};
}

}  // namespace ombrel::transfers
