/*
 * Writes and replays the journal's change log. change_log_line turns a JournalChange into one JSON
 * line tagged with the digest of the transfers.json text it continues. ChangeLogWriter keeps one
 * descriptor open, truncates the log on the first append after continue_after or stop, and syncs
 * every line. At load, apply_change_log splits the log on line breaks and reads each line with
 * read_change. It skips lines tagged with another digest and feeds the rest to TaskIndex, which
 * removes forgotten tasks only after every line is applied.
 */
#include "transfers/journal_change_log.hpp"

#include <cerrno>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "base/json.hpp"
#include "transfers/journal_file.hpp"
#include "transfers/record_fields.hpp"
#include "transfers/record_read.hpp"
#include "transfers/record_write.hpp"

namespace ombrel::transfers {
namespace {

struct ChangeRecord {
  std::string after;
  std::optional<Limits> limits;
  std::vector<Task> tasks;
  std::vector<std::string> forgotten;
};

// "after", "tasks" and "forgotten" must be present, while "limits" may be absent when the change
// left the limits as they were; the default branch is field 3, "forgotten".
ReadResult<ChangeRecord> read_change(const JsonNode& node) {
  ChangeRecord out;
  RecordFields fields("JournalChange", {"after", "limits", "tasks", "forgotten"});
  auto read = fields.read(node, [&](std::size_t index, const JsonNode& value) -> ReadResult<void> {
    switch (index) {
      case 0:
        return assign(out.after, read_text(value));
      case 1:
        return assign(out.limits, read_limits(value));
      case 2:
        return assign(out.tasks, read_list<Task>(value, read_task));
      default:
        return assign(out.forgotten, read_list<std::string>(value, read_text));
    }
  });
  if (!read) return unexpected(std::move(read).error());
  if (auto ok = fields.require({0, 2, 3}); !ok) return unexpected(std::move(ok).error());
  return out;
}

// The journal's tasks by id, so that a long log applies in time linear in its lines.
class TaskIndex {
 public:
  // When the journal holds an id twice, try_emplace keeps the first position, so later puts and
  // forgets act on that first task.
  explicit TaskIndex(std::vector<Task>& tasks) : tasks_(tasks) {
    for (std::size_t i = 0; i < tasks_.size(); ++i) at_.try_emplace(tasks_[i].id, i);
  }

  // A known id is replaced in place and keeps its position; an unknown one is appended at the end,
  // and so is an id that an earlier line forgot.
  void put(Task task) {
    auto [found, inserted] = at_.try_emplace(task.id, tasks_.size());
    if (inserted) {
      tasks_.push_back(std::move(task));
    } else {
      tasks_[found->second] = std::move(task);
    }
  }

  // Forgetting only marks the slot, because erasing from the vector here would shift every stored
  // position; an id that is not present is ignored.
  void forget(const std::string& id) {
    auto found = at_.find(id);
    if (found == at_.end()) return;
    gone_.push_back(found->second);
    at_.erase(found);
  }

  // Drops the forgotten tasks, keeping the order of the rest.
  void finish() {
    // The flags are sized at the end, so tasks appended by put are covered too; the counter relies
    // on the predicate being called once per element, front to back.
    std::vector<bool> drop(tasks_.size(), false);
    for (std::size_t i : gone_) drop[i] = true;
    std::size_t index = 0;
    std::erase_if(tasks_, [&](const Task&) { return drop[index++]; });
  }

 private:
  std::vector<Task>& tasks_;
  std::unordered_map<std::string, std::size_t> at_;
  std::vector<std::size_t> gone_;
};

}  // namespace

std::filesystem::path change_log_path(const std::filesystem::path& journal_path) {
  std::filesystem::path log = journal_path;
  log += ".log";
  return log;
}

void TextDigest::add(std::string_view piece) {
  for (unsigned char c : piece) {
    value_ ^= c;
    value_ *= 1099511628211ull;
  }
}

std::uint64_t digest_of(std::string_view text) {
  TextDigest digest;
  digest.add(text);
  return digest.value();
}

// Fills from the last digit backwards, four bits at a time; for example, 255 becomes
// "00000000000000ff".
std::string digest_text(std::uint64_t digest) {
  static constexpr std::string_view kHex = "0123456789abcdef";
  std::string out(16, '0');
  for (std::size_t i = out.size(); i-- > 0; digest >>= 4) out[i] = kHex[digest & 15];
  return out;
}

std::string change_log_line(const JournalChange& change, std::uint64_t after) {
  std::string line = R"({"after":")" + digest_text(after) + '"';
  if (change.limits) line += R"(,"limits":)" + dump_json_lossy(limits_to_json(*change.limits));
  line += R"(,"tasks":[)";
  for (std::size_t i = 0; i < change.tasks.size(); ++i) {
    if (i > 0) line += ',';
    line += change.tasks[i].text;
  }
  line += R"(],"forgotten":)";
  line += dump_json_lossy(Json(change.forgotten));
  line += "}\n";
  return line;
}

// Closing the descriptor makes the next append reopen the log with O_TRUNC, so lines that
// continued the older text are dropped rather than followed.
void ChangeLogWriter::continue_after(std::uint64_t digest) {
  fd_.reset();
  digest_ = digest;
  size_ = 0;
}

// Clearing the digest leaves continues() empty, which is how a failed append reports that the log
// no longer follows the journal.
void ChangeLogWriter::stop() {
  fd_.reset();
  digest_.reset();
  size_ = 0;
}

Result<void> ChangeLogWriter::append(const std::filesystem::path& log_path, std::string_view line) {
  auto failed = [&](std::string text) -> Result<void> {
    stop();
    return unexpected(std::move(text));
  };
  auto failed_at = [&](int error) {
    return failed(os_error_text(error) + " at path \"" + log_path.string() + "\"");
  };
  // The descriptor stays open between appends, so only the first line after continue_after or stop
  // pays for the open, the truncation and the folder sync.
  const bool opening = !fd_;
  if (opening) {
    // Whatever the log held continues an older transfers.json.
    const int fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return failed_at(errno);
    fd_.reset(fd);
    ::fchmod(fd, 0600);
  }
  if (auto written = write_all(fd_.get(), line, log_path); !written) {
    return failed(std::move(written).error());
  }
  if (int error = sync_descriptor_data(fd_.get()); error != 0) return failed_at(error);
  // A log that was just created must be found after a crash too.
  if (opening) {
    if (auto synced = sync_folder(log_path.parent_path()); !synced) {
      return failed(std::move(synced).error());
    }
  }
  size_ += line.size();
  return {};
}

Result<void> apply_change_log(std::string_view log_text, std::uint64_t digest, Journal& journal) {
  const std::string after = digest_text(digest);
  TaskIndex index(journal.tasks);
  std::size_t line_number = 0;
  // A final piece with no line break never ends a loop turn, so a write cut short is ignored
  // rather than reported.
  for (std::size_t end = log_text.find('\n'); end != std::string_view::npos;
       end = log_text.find('\n')) {
    const std::string_view line = log_text.substr(0, end);
    log_text.remove_prefix(end + 1);
    ++line_number;
    auto node = parse_record_json(line);
    // A line that cannot be read fails the load even if its digest would have been skipped, since
    // the digest is known only after reading; numbering counts every line from 1.
    auto change = node ? read_change(*node) : ReadResult<ChangeRecord>(unexpected(node.error()));
    if (!change) {
      return unexpected("line " + std::to_string(line_number) + ": " +
                        format_read_error(change.error()));
    }
    if (change->after != after) continue;
    if (change->limits) journal.limits = *change->limits;
    // Within one line, puts come before forgets, so an id that the same line both writes and
    // forgets ends up gone.
    for (Task& task : change->tasks) index.put(std::move(task));
    for (const std::string& id : change->forgotten) index.forget(id);
  }
  index.finish();
  return {};
}

}  // namespace ombrel::transfers
