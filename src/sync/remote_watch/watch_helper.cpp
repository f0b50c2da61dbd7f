#include "sync/remote_watch/watch_helper.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>

#include "base/json.hpp"
#include "base/run_within.hpp"
#include "sftp/sftp_requests.hpp"
#include "ssh/actor/completion.hpp"
#include "ssh/ssh_session.hpp"
#include "sync/remote_watch/helper_script.hpp"

namespace ombrel::sync {
namespace {

using Clock = std::chrono::steady_clock;
using StartOutcome = Expected<WatchHelperPtr, WatchStartFailure>;

constexpr std::uint32_t kCommandNotFound = 127;

StartOutcome start_failure(WatchFailure failure) {
  return unexpected(WatchStartFailure{failure, std::nullopt});
}

std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> components;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) components.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

// The failure a channel message stands for, or nothing for the messages the exchange
// passes over (the helper's standard error).
std::optional<WatchFailure> message_failure(const ssh::ChannelMessage& message) {
  switch (message.kind) {
    case ssh::ChannelMessage::Kind::kExtendedData:
    case ssh::ChannelMessage::Kind::kData:
      return std::nullopt;
    case ssh::ChannelMessage::Kind::kEof:
      return WatchFailure::kChannelClosed;
    case ssh::ChannelMessage::Kind::kExitStatus:
      return message.exit_status == kCommandNotFound ? WatchFailure::kHelperCommandMissing
                                                     : WatchFailure::kHelperExited;
    case ssh::ChannelMessage::Kind::kExitSignal:
      return WatchFailure::kHelperExited;
    case ssh::ChannelMessage::Kind::kClose:
      return WatchFailure::kChannelClosed;
  }
  return WatchFailure::kChannelClosed;
}

// How long an exchange that ended early waits for the exit status that may explain it.
constexpr auto kExitStatusGrace = std::chrono::seconds(2);

// What ended an exchange early, read from the messages that follow: the helper's exit
// status or signal when one arrives within a moment, else `otherwise`. A write fails when
// the server has already ended the channel, and a missing helper command exits at once,
// often before the request line is sent or just after its output ended.
asio::awaitable<WatchFailure> failure_from_exit(ssh::SshChannel& channel,
                                                Clock::time_point deadline, std::stop_token stop,
                                                WatchFailure otherwise) {
  const Clock::time_point until = std::min(deadline, Clock::now() + kExitStatusGrace);
  for (;;) {
    ssh::Received received = co_await channel.receive(until, stop);
    if (received.status != ssh::Received::Status::kItem) break;
    const ssh::ChannelMessage& message = received.item;
    if (message.kind == ssh::ChannelMessage::Kind::kExitStatus ||
        message.kind == ssh::ChannelMessage::Kind::kExitSignal)
      co_return *message_failure(message);
    if (message.kind == ssh::ChannelMessage::Kind::kClose) break;
  }
  co_return otherwise;
}

asio::awaitable<StartOutcome> run_start(std::shared_ptr<sftp::SftpClient> sftp,
                                        std::string session_id, std::string configured_root,
                                        Clock::time_point started, Clock::time_point deadline) {
  auto canonical = co_await sftp::remote_realpath(*sftp, configured_root);
  if (!canonical) co_return start_failure(WatchFailure::kSftpCanonicalizeFailed);
  // Events come relative to the canonical path: a root reached through a link must not be
  // watched through its target.
  if (!same_remote_path(*canonical, configured_root))
    co_return start_failure(WatchFailure::kSftpRootAlias);

  auto session = ssh::lookup_ssh_session(session_id);
  if (!session) co_return start_failure(WatchFailure::kSessionMissing);
  // A long-lived watch channel must never take one of the session's last two free slots.
  std::array<std::optional<ssh::Permit>, kHelperChannelPermitsFree> permits;
  for (auto& permit : permits) {
    permit = (*session)->channel_permits->try_acquire();
    if (!*permit) co_return start_failure(WatchFailure::kNoChannelCapacity);
  }
  ssh::Permit kept = std::move(*permits[0]);
  permits = {};

  auto opened = co_await ssh::open_channel_with_permit(*session, std::move(kept));
  if (!opened) co_return start_failure(WatchFailure::kChannelOpenFailed);
  auto helper = std::make_unique<WatchHelper>(WatchHelper{{}, started, std::move(*opened)});
  if (auto sent = co_await helper->channel.channel().request_exec(watch_helper_command()); !sent) {
    // The request waits for the server's answer: with the transport still up, a failure is
    // the server's refusal.
    co_return start_failure((*session)->handle->transport_closed() ? WatchFailure::kExecFailed
                                                                   : WatchFailure::kExecRejected);
  }

  auto reply = co_await exchange_watch_helper(*helper, watch_request_line(*canonical), deadline);
  if (!reply) co_return start_failure(reply.error());
  if (std::holds_alternative<Reply::Ready>(reply->value)) co_return std::move(helper);
  if (const auto* refused = std::get_if<Reply::Unavailable>(&reply->value))
    co_return unexpected(WatchStartFailure{WatchFailure::kHelperUnavailable, refused->reason});
  co_return start_failure(WatchFailure::kUnexpectedStartReply);
}

// The start's answer goes through a completion so that a caller past its limit can leave.
asio::awaitable<void> deliver_start(std::shared_ptr<ssh::Completion<StartOutcome>> answer,
                                    std::shared_ptr<sftp::SftpClient> sftp, std::string session_id,
                                    std::string configured_root, Clock::time_point started,
                                    Clock::time_point deadline) {
  answer->complete(co_await run_start(std::move(sftp), std::move(session_id),
                                      std::move(configured_root), started, deadline));
}

}  // namespace

std::string_view watch_failure_word(WatchFailure failure) {
  switch (failure) {
    case WatchFailure::kSftpCanonicalizeFailed:
      return "sftp_canonicalize_failed";
    case WatchFailure::kSftpRootAlias:
      return "sftp_root_alias";
    case WatchFailure::kSessionMissing:
      return "session_missing";
    case WatchFailure::kNoChannelCapacity:
      return "no_channel_capacity";
    case WatchFailure::kChannelOpenFailed:
      return "channel_open_failed";
    case WatchFailure::kExecFailed:
      return "exec_failed";
    case WatchFailure::kChannelWriteFailed:
      return "channel_write_failed";
    case WatchFailure::kChannelClosed:
      return "channel_closed";
    case WatchFailure::kReplyTooLarge:
      return "reply_too_large";
    case WatchFailure::kHelperCommandMissing:
      return "helper_command_missing";
    case WatchFailure::kHelperExited:
      return "helper_exited";
    case WatchFailure::kExecRejected:
      return "exec_rejected";
    case WatchFailure::kInvalidReply:
      return "invalid_reply";
    case WatchFailure::kHelperUnavailable:
      return "helper_unavailable";
    case WatchFailure::kUnexpectedStartReply:
      return "unexpected_start_reply";
    case WatchFailure::kTimedOut:
      return "timed_out";
    case WatchFailure::kCancelled:
      return "cancelled";
  }
  return "channel_closed";
}

bool same_remote_path(std::string_view left, std::string_view right) {
  return path_components(left) == path_components(right);
}

std::string watch_request_line(std::string_view canonical_root) {
  Json request = Json::object();
  request["root"] = std::string(canonical_root);
  // A root that is not UTF-8 cannot be named in JSON; the replaced name the helper gets
  // then fails its checks, and the rule is listed instead.
  return dump_json_lossy(request) + "\n";
}

asio::awaitable<Expected<WatchHelperPtr, WatchStartFailure>> start_watch_helper(
    std::shared_ptr<sftp::SftpClient> sftp, std::string session_id, std::string configured_root,
    Clock::time_point started, std::chrono::milliseconds limit) {
  // Opening and exec wait for the server without a cancellation of their own, so the start
  // runs detached and the caller stops waiting at the limit; an abandoned answer (a helper
  // included) is dropped when it arrives.
  const Clock::time_point deadline = Clock::now() + limit;
  auto answer =
      std::make_shared<ssh::Completion<StartOutcome>>(start_failure(WatchFailure::kTimedOut));
  auto executor = co_await asio::this_coro::executor;
  asio::co_spawn(executor,
                 deliver_start(answer, std::move(sftp), std::move(session_id),
                               std::move(configured_root), started, deadline),
                 asio::detached);
  auto outcome = co_await run_within(limit, ssh::await_answer(answer));
  if (!outcome) co_return start_failure(WatchFailure::kTimedOut);
  co_return std::move(*outcome);
}

asio::awaitable<Expected<Reply, WatchFailure>> exchange_watch_helper(WatchHelper& helper,
                                                                     std::string line,
                                                                     Clock::time_point deadline,
                                                                     std::stop_token stop) {
  ssh::SshChannel& channel = helper.channel.channel();
  if (line.empty()) co_return unexpected(WatchFailure::kChannelWriteFailed);
  if (!co_await channel.write(std::move(line)))
    co_return unexpected(
        co_await failure_from_exit(channel, deadline, stop, WatchFailure::kChannelWriteFailed));
  for (;;) {
    if (auto reply_line = helper.buffer.take_line()) {
      auto reply = decode_reply(*reply_line);
      if (!reply) co_return unexpected(WatchFailure::kInvalidReply);
      co_return std::move(*reply);
    }
    ssh::Received received = co_await channel.receive(deadline, stop);
    switch (received.status) {
      case ssh::Received::Status::kTimedOut:
        co_return unexpected(WatchFailure::kTimedOut);
      case ssh::Received::Status::kStopped:
        co_return unexpected(WatchFailure::kCancelled);
      case ssh::Received::Status::kEnded:
        co_return unexpected(WatchFailure::kChannelClosed);
      case ssh::Received::Status::kItem:
        break;
    }
    const ssh::ChannelMessage& message = received.item;
    // The server may send the end of output before the exit status (OpenSSH does when it
    // sees the pipe close before the child is reaped): the status, when it follows within
    // a moment, tells a missing python3 apart; else the end is the channel's close.
    if (message.kind == ssh::ChannelMessage::Kind::kEof)
      co_return unexpected(
          co_await failure_from_exit(channel, deadline, stop, WatchFailure::kChannelClosed));
    if (auto failure = message_failure(message)) co_return unexpected(*failure);
    if (message.kind != ssh::ChannelMessage::Kind::kData) continue;
    if (!helper.buffer.append(message.data)) co_return unexpected(WatchFailure::kReplyTooLarge);
  }
}

}  // namespace ombrel::sync
