#include "ssh/remote_exec.hpp"

#include <algorithm>

#include "base/lossy_utf8.hpp"
#include "ssh/actor/owned_channel.hpp"

namespace ombrel::ssh {
namespace {

using Clock = std::chrono::steady_clock;

AppError fallback(std::string text) { return AppError{ErrorCode::kErrorFallback, std::move(text)}; }

Clock::time_point deadline_after(std::uint64_t seconds) {
  const auto now = Clock::now();
  const auto room =
      std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max() - now);
  if (seconds >= static_cast<std::uint64_t>(room.count())) return Clock::time_point::max();
  return now + std::chrono::seconds(seconds);
}

}  // namespace

Json exec_result_json(const ExecOutput& output) {
  Json json = Json::object();
  json["stdout"] = output.stdout_text;
  json["stderr"] = output.stderr_text;
  json["exitCode"] = output.exit_code;
  return json;
}

std::uint64_t exec_limit_seconds(std::optional<std::uint64_t> timeout_secs) {
  if (!timeout_secs) return kDefaultExecSeconds;
  return std::max<std::uint64_t>(*timeout_secs, 1);
}

asio::awaitable<Expected<ExecOutput, AppError>> exec_collect_output(
    std::shared_ptr<SshSession> session, std::string command, ExecOptions options) {
  auto opened = co_await open_session_channel(session);
  if (!opened)
    co_return unexpected(
        fallback("channel_open_session failed: " + format_app_error(opened.error())));
  // Dropping `owned` on any return below closes the channel, then returns its permit.
  OwnedChannel owned = std::move(*opened);
  SshChannel& channel = owned.channel();

  if (auto sent = co_await channel.request_exec(std::move(command)); !sent) {
    if (session->handle->transport_closed()) co_await on_transport_closed(session);
    co_return unexpected(fallback("exec failed: " + sent.error()));
  }

  const std::uint64_t limit = exec_limit_seconds(options.timeout_secs);
  const auto deadline = deadline_after(limit);
  // Without a terminal the server leaves a command running when only its channel closes:
  // one we stop waiting for is asked to end first.
  auto abandon = [&channel](std::string why) {
    channel.send_signal(std::string(kAbandonedCommandSignal));
    return unexpected(fallback(std::move(why)));
  };
  std::string out;
  std::string err;
  std::optional<std::uint32_t> status;
  for (;;) {
    // A stop counts even while messages keep coming.
    if (options.cancel.stop_requested()) co_return abandon("cancelled");
    Received received = co_await channel.receive(deadline, options.cancel);
    if (received.status == Received::Status::kStopped) co_return abandon("cancelled");
    if (received.status == Received::Status::kTimedOut) {
      co_return abandon("command timed out after " + std::to_string(limit) + "s");
    }
    if (received.status == Received::Status::kEnded) break;
    ChannelMessage& message = received.item;
    if (message.kind == ChannelMessage::Kind::kClose) break;
    if (message.kind == ChannelMessage::Kind::kExitStatus) {
      status = message.exit_status;  // a later one replaces it
      continue;
    }
    const bool is_stdout = message.kind == ChannelMessage::Kind::kData;
    if (!is_stdout && message.kind != ChannelMessage::Kind::kExtendedData) continue;
    std::string& buffer = is_stdout ? out : err;
    if (buffer.size() + message.data.size() > options.output_cap) {
      co_return abandon("command output exceeded " + std::to_string(options.output_cap) +
                        " bytes on " + (is_stdout ? "stdout" : "stderr"));
    }
    buffer += message.data;
  }
  if (!status)
    co_return unexpected(
        fallback("ssh channel closed before remote exit status (transport likely died)"));
  co_return ExecOutput{decode_utf8_lossy(out), decode_utf8_lossy(err),
                       static_cast<std::int32_t>(*status)};
}

asio::awaitable<Expected<ExecOutput, AppError>> exec_on_session(
    std::string session_id, std::string command, std::optional<std::uint64_t> timeout_secs) {
  auto session = lookup_ssh_session(session_id);
  if (!session) co_return unexpected(parse_app_error(session.error()));
  ExecOptions options{timeout_secs, {}};
  co_return co_await exec_collect_output(std::move(*session), std::move(command),
                                         std::move(options));
}

}  // namespace ombrel::ssh
