/*
 * Reads helper reply lines without doing I/O. A channel's bytes go into ReplyBuffer, take_line
 * hands out each complete line, and decode_reply turns it into a Reply or into nothing. Reason
 * words and HelperReason values map both ways through one table.
 */
#include "sync/remote_watch/helper_reply.hpp"

#include <array>
#include <utility>

#include "base/json.hpp"

namespace ombrel::sync {
namespace {

struct ReasonWord {
  HelperReason reason;
  std::string_view word;
};

// Both lookups scan this table in order. A word not in it becomes kOther, and a reason not in it
// is written as "other".
constexpr std::array<ReasonWord, 10> kReasonWords{{
    {HelperReason::kKernelOverflow, "kernel_overflow"},
    {HelperReason::kInvalidatedWatch, "invalidated_watch"},
    {HelperReason::kEventBudget, "event_budget"},
    {HelperReason::kRootChanged, "root_changed"},
    {HelperReason::kUnsupportedRoot, "unsupported_root"},
    {HelperReason::kDirectoryBudget, "directory_budget"},
    {HelperReason::kInotifyUnavailable, "inotify_unavailable"},
    {HelperReason::kFilesystemError, "filesystem_error"},
    {HelperReason::kInvalidInput, "invalid_input"},
    {HelperReason::kOther, "other"},
}};

std::optional<HelperReason> reason_member(const Json& reply) {
  const auto found = reply.find("reason");
  // A missing or non-text reason makes the whole reply undecodable, but a text this side does not
  // know still decodes, as kOther.
  if (found == reply.end() || !found->is_string()) return std::nullopt;
  return helper_reason_from_word(found->get_ref<const std::string&>());
}

std::optional<Reply::Changes> paths_member(const Json& reply) {
  const auto found = reply.find("paths");
  if (found == reply.end() || !found->is_array()) return std::nullopt;
  Reply::Changes changes;
  for (const Json& path : *found) {
    // One path entry that is not a text refuses the whole reply.
    if (!path.is_string()) return std::nullopt;
    changes.paths.insert(path.get<std::string>());
  }
  return changes;
}

}  // namespace

std::string_view helper_reason_word(HelperReason reason) {
  for (const ReasonWord& entry : kReasonWords) {
    if (entry.reason == reason) return entry.word;
  }
  return "other";
}

HelperReason helper_reason_from_word(std::string_view word) {
  for (const ReasonWord& entry : kReasonWords) {
    if (entry.word == word) return entry.reason;
  }
  return HelperReason::kOther;
}

std::optional<Reply> decode_reply(std::string_view line) {
  // The JSON reader refuses ill-formed UTF-8 and unpaired surrogate escapes, which is how
  // a name the helper could not decode ends up refused here.
  auto parsed = parse_json_bounded(line);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& reply = *parsed;
  const auto state = reply.find("state");
  if (state == reply.end() || !state->is_string()) return std::nullopt;
  const std::string& word = state->get_ref<const std::string&>();
  // A ready reply carries no members, and any it has are ignored.
  if (word == "ready") return Reply{Reply::Ready{}};
  if (word == "changes") {
    auto changes = paths_member(reply);
    if (!changes) return std::nullopt;
    return Reply{std::move(*changes)};
  }
  // Resets and refusals decode their reason the same way and differ only in the kind they build.
  if (word == "reset" || word == "unavailable") {
    const auto reason = reason_member(reply);
    if (!reason) return std::nullopt;
    if (word == "reset") return Reply{Reply::Reset{*reason}};
    return Reply{Reply::Unavailable{*reason}};
  }
  // An unknown state word is not a reply.
  return std::nullopt;
}

bool ReplyBuffer::append(std::string_view chunk) {
  // The bound is checked before anything is appended, so a refused chunk leaves the buffer as it
  // was. For example, 1,048,570 buffered bytes plus a 10-byte chunk is refused.
  if (bytes_.size() + chunk.size() > kReplyBufferLimit) return false;
  bytes_.append(chunk);
  return true;
}

std::optional<std::string> ReplyBuffer::take_line() {
  const std::size_t end = bytes_.find('\n');
  if (end == std::string::npos) return std::nullopt;
  std::string line = bytes_.substr(0, end);
  // The line feed is erased along with the line, so the next call starts on the following reply.
  bytes_.erase(0, end + 1);
  return line;
}

}  // namespace ombrel::sync
