#pragma once

// Channels opened under a session's channel permits. The permit travels with the channel
// and comes back only after the channel's close has been handed to the transport, however
// its holder lets go of it.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "ssh/actor/permit_pool.hpp"
#include "ssh/actor/ssh_channel.hpp"
#include "ssh/ssh_session.hpp"

namespace ombrel::ssh {

class OwnedChannel {
 public:
  OwnedChannel(Permit permit, SshChannel channel)
      : permit_(std::move(permit)), channel_(std::move(channel)) {}
  OwnedChannel(OwnedChannel&&) noexcept = default;
  OwnedChannel& operator=(OwnedChannel&&) = delete;
  ~OwnedChannel();

  // The channel; a wrapper whose channel was taken out is a fault of the program.
  SshChannel& channel();
  // Moves the channel and its permit out; the taker closes the channel before dropping the permit.
  std::pair<SshChannel, Permit> take_parts();

 private:
  Permit permit_;
  std::optional<SshChannel> channel_;
};

// The failure text for a refused open, from the SSH library's description ("Channel opening
// failure: channel <n> error (<reason>) <text>"). Reasons 2 (connect failed) and 4
// (resource shortage) mean the server has no room: "ssh.channel_capacity: <description>".
// Anything else is the description alone.
std::string channel_open_failure_text(std::string_view description);

// Waits for a permit (as long as it takes), then opens a session channel.
asio::awaitable<Expected<OwnedChannel, AppError>> open_session_channel(
    std::shared_ptr<SshSession> session);

// The same with a permit the caller already holds (callers that must not wait take one
// with try_acquire).
asio::awaitable<Expected<OwnedChannel, AppError>> open_channel_with_permit(
    std::shared_ptr<SshSession> session, Permit permit);

}  // namespace ombrel::ssh
