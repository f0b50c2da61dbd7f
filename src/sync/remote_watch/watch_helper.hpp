#pragma once

// The client side of the remote watcher: starting the helper on a host's session (the
// canonical root checked, one channel permit kept while two more are left free, the exec,
// the request line answered by "ready") and one line exchanged with it. Every failure is
// a word the remote watch logs before it falls back to listing the tree.

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "base/expected.hpp"
#include "sftp/sftp_client.hpp"
#include "ssh/actor/owned_channel.hpp"
#include "sync/remote_watch/helper_reply.hpp"

namespace ombrel::sync {

enum class WatchFailure {
  kSftpCanonicalizeFailed,
  kSftpRootAlias,
  kSessionMissing,
  kNoChannelCapacity,
  kChannelOpenFailed,
  kExecFailed,
  kChannelWriteFailed,
  kChannelClosed,
  kReplyTooLarge,
  kHelperCommandMissing,
  kHelperExited,
  kExecRejected,
  kInvalidReply,
  kHelperUnavailable,     // the start got "unavailable"; the reason comes along
  kUnexpectedStartReply,  // the start got "changes" or "reset"
  kTimedOut,              // the caller's limit passed; it names its own word
  kCancelled,             // the caller's stop was requested during the exchange
};

std::string_view watch_failure_word(WatchFailure failure);

struct WatchStartFailure {
  WatchFailure failure = WatchFailure::kChannelClosed;
  std::optional<HelperReason> helper_reason;  // with kHelperUnavailable
};

inline constexpr std::size_t kHelperChannelPermitsFree = 3;

// One running helper. Dropping it closes the channel, which ends the helper at its next
// wake-up, and gives the channel's permit back; there is no other way to stop it.
struct WatchHelper {
  ReplyBuffer buffer;
  std::chrono::steady_clock::time_point last_full_scan;
  ssh::OwnedChannel channel;
};

using WatchHelperPtr = std::unique_ptr<WatchHelper>;

// True when both name the same path component by component ("/a//b/" is "/a/b").
bool same_remote_path(std::string_view left, std::string_view right);

// The request line for `canonical_root`: {"root":...} and a line feed.
std::string watch_request_line(std::string_view canonical_root);

// The whole start sequence, bounded by `limit`: past it the start is abandoned (whatever
// it opened is dropped when its step returns) and the answer is kTimedOut. `started` is
// the helper's `last_full_scan`.
asio::awaitable<Expected<WatchHelperPtr, WatchStartFailure>> start_watch_helper(
    std::shared_ptr<sftp::SftpClient> sftp, std::string session_id, std::string configured_root,
    std::chrono::steady_clock::time_point started, std::chrono::milliseconds limit);

// Writes `line` and reads one reply line; kTimedOut at `deadline`, kCancelled on `stop`.
// A helper is never used again after a failure.
asio::awaitable<Expected<Reply, WatchFailure>> exchange_watch_helper(
    WatchHelper& helper, std::string line, std::chrono::steady_clock::time_point deadline,
    std::stop_token stop = {});

inline constexpr std::string_view kWatchPollLine = "poll\n";

}  // namespace ombrel::sync
