/*
 * Builds the journal text from the record without its tasks plus cached per-task texts,
 * serialising again only tasks that differ from the copy kept in the cache.
 */
#include "transfers/journal_text_cache.hpp"

#include <string_view>
#include <unordered_set>

#include "base/json.hpp"
#include "transfers/record_write.hpp"

namespace ombrel::transfers {
namespace {

// The record without its tasks ends in `"tasks":[]}`; the task texts go between the brackets.
constexpr std::string_view kEmptyTail = "]}";

std::string frame_text(const Journal& journal) {
  Journal frame;
  frame.version = journal.version;
  frame.limits = journal.limits;
  return journal_text(frame);
}

}  // namespace

std::string JournalTextCache::text_of(const Journal& journal) {
  std::string frame = frame_text(journal);
  // The frame ends in "]}" because its task list is empty; cutting those two characters leaves the
  // text ending at the open bracket.
  frame.resize(frame.size() - kEmptyTail.size());
  std::unordered_set<std::string_view> seen;
  seen.reserve(journal.tasks.size());
  std::size_t length = frame.size() + journal.tasks.size() + kEmptyTail.size();
  std::vector<const std::string*> parts;
  parts.reserve(journal.tasks.size());
  for (const Task& task : journal.tasks) {
    // A new id gets a default entry, and its empty text forces serialising.
    Cached& cached = tasks_[task.id];
    if (cached.text.empty() || !(cached.task == task)) {
      cached.task = task;
      cached.text = dump_json_lossy(task_to_json(task));
    }
    seen.insert(task.id);
    length += cached.text.size();
    // These pointers stay valid: unordered_map never moves its elements, and the erase below
    // removes only ids not seen in this journal.
    parts.push_back(&cached.text);
  }
  std::erase_if(tasks_, [&](const auto& item) { return !seen.contains(item.first); });

  std::string text = std::move(frame);
  text.reserve(length);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += ',';
    text += *parts[i];
  }
  text += kEmptyTail;
  return text;
}

}  // namespace ombrel::transfers
