/*
 * Reads and writes the journal's single JSON record. parse_journal_text builds a tree, and
 * read_journal fills a Journal from it field by field. journal_text writes the same three fields
 * back in compact form, each task through task_text.
 */
#include "transfers/journal_record.hpp"

#include <utility>

#include "base/json_object_text.hpp"
#include "transfers/record_fields.hpp"
#include "transfers/record_read.hpp"
#include "transfers/record_write.hpp"

namespace ombrel::transfers {
namespace {

ReadResult<Journal> read_journal(const JsonNode& node) {
  Journal out;
  RecordFields fields("Journal", {"version", "limits", "tasks"});
  auto read = fields.read(node, [&](std::size_t index, const JsonNode& value) -> ReadResult<void> {
    switch (index) {
      case 0:
        return assign(out.version, read_u32(value));
      case 1:
        return assign(out.limits, read_limits(value));
      default:
        return assign(out.tasks, read_list<Task>(value, read_task));
    }
  });
  if (!read) return unexpected(std::move(read).error());
  // Unlike a log line, the record requires all three fields; judging the version's value is left
  // to the loader.
  if (auto ok = fields.require({0, 1, 2}); !ok) return unexpected(std::move(ok).error());
  return out;
}

}  // namespace

Expected<Journal, std::string> parse_journal_text(std::string_view text) {
  auto tree = parse_record_json(text);
  if (!tree) return unexpected(format_read_error(tree.error()));
  auto journal = read_journal(*tree);
  if (!journal) return unexpected(format_read_error(journal.error()));
  return std::move(*journal);
}

std::string journal_text(const Journal& journal) {
  std::string out;
  {
    // The object writer lives in its own block, so it is gone before out is returned.
    JsonObjectText object(out);
    object.add("version", journal.version)
        .add("limits", limits_to_json(journal.limits))
        .add_text("tasks", [&](std::string& text) {
          text += '[';
          // Commas go only between tasks, so an empty list writes "[]".
          for (std::size_t i = 0; i < journal.tasks.size(); ++i) {
            if (i > 0) text += ',';
            text += task_text(journal.tasks[i]);
          }
          text += ']';
        });
  }
  return out;
}

}  // namespace ombrel::transfers
