#pragma once

// The remote watcher's reply lines, read without I/O: the decoded `Reply` of one line, the
// reason words of resets and refusals, and the buffer that collects a channel's bytes into
// lines under the 1 MiB bound (what a helper may send between two line feeds).

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

namespace ombrel::sync {

enum class HelperReason {
  kKernelOverflow,
  kInvalidatedWatch,
  kEventBudget,
  kRootChanged,
  kUnsupportedRoot,
  kDirectoryBudget,
  kInotifyUnavailable,
  kFilesystemError,
  kInvalidInput,
  kOther,  // any word this side does not know
};

std::string_view helper_reason_word(HelperReason reason);
HelperReason helper_reason_from_word(std::string_view word);

struct Reply {
  struct Ready {};
  struct Changes {
    std::set<std::string> paths;  // duplicates the helper might send collapse here
  };
  struct Reset {
    HelperReason reason = HelperReason::kOther;
  };
  struct Unavailable {
    HelperReason reason = HelperReason::kOther;
  };
  std::variant<Ready, Changes, Reset, Unavailable> value;
};

// One line without its line feed: one JSON object (white space may follow) whose "state"
// selects the kind; "paths" (texts) or "reason" (a text) must be there for the kinds that
// carry them. Other members are ignored. Nothing when the line is not such a reply.
std::optional<Reply> decode_reply(std::string_view line);

inline constexpr std::size_t kReplyBufferLimit = 1'048'576;

class ReplyBuffer {
 public:
  // False, and nothing kept, when the buffer would reach kReplyBufferLimit + 1 bytes.
  bool append(std::string_view chunk);
  // The bytes before the first line feed, taken out with it; what follows stays for the
  // next reply. Nothing while no whole line is buffered.
  std::optional<std::string> take_line();
  std::size_t size() const { return bytes_.size(); }

 private:
  std::string bytes_;
};

}  // namespace ombrel::sync
