/*
 * Keeps the journal as it was last written: the limits, each task with its serialised text, and
 * task_bytes_, the running sum of those texts' sizes. change_to compares a captured journal with
 * this record and serialises only new or changed tasks. apply folds such a change in. text_size
 * and write_text rebuild the whole file text from a framing head, the stored texts joined by
 * commas, and the fixed tail, without serialising any task again.
 */
#include "transfers/recorded_journal.hpp"

#include <map>
#include <string_view>
#include <unordered_set>

#include "base/json.hpp"
#include "transfers/record_write.hpp"

namespace ombrel::transfers {
namespace {

// The record without its tasks ends in `"tasks":[]}`; the task texts go between the brackets.
constexpr std::string_view kTail = "]}";
// Pieces are gathered up to this size, so that a large journal is not one system call per task.
constexpr std::size_t kPieceSize = 64 * 1024;

}  // namespace

// Task ids in `captured` that appear more than once are each compared against tasks_ and may both
// be queued; apply keeps the last one.
JournalChange RecordedJournal::change_to(Journal captured,
                                         const std::vector<std::string>* named) const {
  JournalChange change;
  // Before the first apply, the limits are always part of the change, even when they equal the
  // defaults.
  if (!recorded_ || !(captured.limits == limits_)) change.limits = captured.limits;
  std::unordered_set<std::string> seen;
  seen.reserve(captured.tasks.size());
  for (Task& task : captured.tasks) {
    seen.insert(task.id);
    auto found = tasks_.find(task.id);
    if (found != tasks_.end() && found->second.task == task) continue;
    std::string text = task_text(task);
    // The text is kept for as long as the task is: not in the room it grew into.
    if (text.capacity() > text.size() + text.size() / 4) text.shrink_to_fit();
    change.tasks.push_back({std::move(task), std::move(text)});
  }
  // With `named`, only the named ids can be forgotten, and only those still recorded.
  if (named) {
    for (const std::string& id : *named) {
      if (!seen.contains(id) && tasks_.contains(id)) change.forgotten.push_back(id);
    }
  } else {
    for (const auto& [id, recorded] : tasks_) {
      if (!seen.contains(id)) change.forgotten.push_back(id);
    }
  }
  return change;
}

void RecordedJournal::apply(JournalChange change) {
  recorded_ = true;
  if (change.limits) limits_ = *change.limits;
  for (ChangedTask& changed : change.tasks) {
    // The id is copied because `changed` is moved into the map below.
    std::string id = changed.task.id;
    auto [at, inserted] = tasks_.try_emplace(std::move(id));
    // A replaced task's old text leaves the byte total before the new one is added, so task_bytes_
    // stays the sum of the stored texts.
    if (!inserted) task_bytes_ -= at->second.text.size();
    task_bytes_ += changed.text.size();
    at->second = std::move(changed);
  }
  for (const std::string& id : change.forgotten) {
    auto found = tasks_.find(id);
    // An id that is not recorded is skipped, so a repeated forget does not lower task_bytes_
    // twice.
    if (found == tasks_.end()) continue;
    task_bytes_ -= found->second.text.size();
    tasks_.erase(found);
  }
}

const Task* RecordedJournal::find(const std::string& id) const {
  auto found = tasks_.find(id);
  return found == tasks_.end() ? nullptr : &found->second.task;
}

// Serialises a journal with no tasks and cuts off its "]}" tail, which leaves text ending just
// after the tasks array's opening bracket.
std::string RecordedJournal::frame_head(const Limits& limits) {
  Journal frame;
  frame.limits = limits;
  std::string head = journal_text(frame);
  head.resize(head.size() - kTail.size());
  return head;
}

std::size_t RecordedJournal::text_size() const {
  // Texts are joined by commas: three tasks need two, and none need zero.
  const std::size_t commas = tasks_.empty() ? 0 : tasks_.size() - 1;
  return frame_head(limits_).size() + task_bytes_ + commas + kTail.size();
}

Result<void> RecordedJournal::write_text(const JournalPieces& write,
                                         const JournalChange* pending) const {
  // An ordered map of views gives the id order and lets pending changes override or remove entries
  // without copying any text. The views point into tasks_ and `pending`, so neither may change
  // while the text is being written.
  std::map<std::string_view, std::string_view> texts;
  for (const auto& [id, recorded] : tasks_) texts.emplace(id, recorded.text);
  if (pending) {
    for (const ChangedTask& changed : pending->tasks) texts[changed.task.id] = changed.text;
    for (const std::string& id : pending->forgotten) texts.erase(id);
  }
  // The pending limits take precedence over the recorded ones when present.
  std::string piece = frame_head(pending && pending->limits ? *pending->limits : limits_);
  bool first = true;
  for (const auto& [id, text] : texts) {
    if (!first) piece += ',';
    first = false;
    piece += text;
    // A piece is passed on once it reaches 64 KiB. A single task text larger than that goes out as
    // one piece.
    if (piece.size() < kPieceSize) continue;
    if (auto written = write(piece); !written) return written;
    piece.clear();
  }
  // The tail goes with the last piece, so the final write happens even when there are no tasks.
  piece += kTail;
  return write(piece);
}

}  // namespace ombrel::transfers
