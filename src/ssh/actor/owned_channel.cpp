/*
 * Pairs an open channel with the permit it was opened under. The destructor gives the channel's
 * close a callback that releases the permit, so the permit returns only through that close.
 * open_session_channel waits for a permit and passes it to open_channel_with_permit. That function
 * releases the permit on each failure and builds the AppError from the library's refusal text.
 */
#include "ssh/actor/owned_channel.hpp"

#include <cstdio>
#include <cstdlib>

#include "ssh/actor/actor_core.hpp"

namespace ombrel::ssh {

OwnedChannel::~OwnedChannel() {
  // After take_parts there is no channel here, and the permit left with it.
  if (!channel_) return;
  channel_->close([permit = std::move(permit_)]() mutable { permit.release(); });
}

SshChannel& OwnedChannel::channel() {
  if (!channel_) {
    std::fputs("owned SSH channel\n", stderr);
    std::abort();
  }
  return *channel_;
}

std::pair<SshChannel, Permit> OwnedChannel::take_parts() {
  // channel() aborts when empty, so taking the parts twice stops the program.
  SshChannel taken = std::move(channel());
  channel_.reset();
  return {std::move(taken), std::move(permit_)};
}

std::string channel_open_failure_text(std::string_view description) {
  unsigned reason = 0;
  const std::string text(description);
  // For "Channel opening failure: channel 3 error (4) ...", %*u skips the 3 and reason becomes 4,
  // so the text gets the capacity prefix; reason 1 returns the text unchanged.
  if (std::sscanf(text.c_str(), "Channel opening failure: channel %*u error (%u)", &reason) == 1 &&
      (reason == 2 || reason == 4)) {
    return "ssh.channel_capacity: " + text;
  }
  return text;
}

asio::awaitable<Expected<OwnedChannel, AppError>> open_session_channel(
    std::shared_ptr<SshSession> session) {
  std::optional<Permit> permit = co_await session->channel_permits->acquire();
  if (!permit)
    co_return unexpected(AppError{ErrorCode::kErrorFallback, std::string(kTransportClosed)});
  co_return co_await open_channel_with_permit(std::move(session), std::move(*permit));
}

asio::awaitable<Expected<OwnedChannel, AppError>> open_channel_with_permit(
    std::shared_ptr<SshSession> session, Permit permit) {
  if (session->closed.load() || session->handle->transport_closed()) {
    permit.release();
    co_await on_transport_closed(session);
    co_return unexpected(AppError{ErrorCode::kErrorFallback, std::string(kTransportClosed)});
  }
  Result<SshChannel> opened = co_await session->handle->open_session_channel();
  if (!opened) {
    permit.release();
    // on_transport_closed runs only when the failed open came with the transport closing.
    if (session->handle->transport_closed()) co_await on_transport_closed(session);
    co_return unexpected(parse_app_error(channel_open_failure_text(opened.error())));
  }
  co_return OwnedChannel(std::move(permit), std::move(*opened));
}

}  // namespace ombrel::ssh
