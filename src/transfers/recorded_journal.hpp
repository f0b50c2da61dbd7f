#pragma once

// What transfers.json and its change log hold together, as this process last made them
// durable: every task with the text it was written as, and the limits. A write compares
// the live registry (all of it, or only the transfers its callers name) with this record,
// so that only what changed is serialised and written; replacing the whole file joins the
// stored texts.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "transfers/journal_file.hpp"
#include "transfers/journal_record.hpp"

namespace ombrel::transfers {

struct ChangedTask {
  Task task;
  std::string text;
};

struct JournalChange {
  // Present when the limits differ from the recorded ones (or nothing is recorded yet).
  std::optional<Limits> limits;
  // New or changed tasks, with their text.
  std::vector<ChangedTask> tasks;
  // Recorded ids the registry no longer holds.
  std::vector<std::string> forgotten;

  bool empty() const { return !limits && tasks.empty() && forgotten.empty(); }
  // The bytes of the changed tasks' texts, which a line or file holding them exceeds.
  std::size_t text_size() const {
    std::size_t bytes = 0;
    for (const ChangedTask& changed : tasks) bytes += changed.text.size();
    return bytes;
  }
};

class RecordedJournal {
 public:
  // The change from this record to `captured`, whose changed tasks it takes over. With
  // `named`, `captured` holds only those ids: a named id missing from it is forgotten and
  // every other recorded task is left alone; without, every recorded id missing from it is
  // forgotten.
  JournalChange change_to(Journal captured, const std::vector<std::string>* named) const;
  void apply(JournalChange change);

  // False until a first change was applied: nothing is known of the file yet.
  bool recorded() const { return recorded_; }
  const Task* find(const std::string& id) const;
  // The length of the whole journal text.
  std::size_t text_size() const;
  // The whole journal text, compact JSON, tasks in id order, passed on in pieces: as
  // recorded, or as it will be once `pending` is applied (a folder's task can hold every
  // file of it, so the record is not copied to write the text it is about to become).
  Result<void> write_text(const JournalPieces& write, const JournalChange* pending = nullptr) const;

 private:
  static std::string frame_head(const Limits& limits);

  bool recorded_ = false;
  Limits limits_;
  std::map<std::string, ChangedTask> tasks_;
  std::size_t task_bytes_ = 0;
};

}  // namespace ombrel::transfers
