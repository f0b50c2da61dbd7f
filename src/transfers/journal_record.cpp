#include "transfers/journal_record.hpp"

#include <utility>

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
  Json out = Json::object();
  out["version"] = journal.version;
  out["limits"] = limits_to_json(journal.limits);
  Json tasks = Json::array();
  for (const Task& task : journal.tasks) tasks.push_back(task_to_json(task));
  out["tasks"] = std::move(tasks);
  return dump_json_lossy(out);
}

}  // namespace ombrel::transfers
