#pragma once

// An SSH session channel as the SFTP client's byte stream. The channel's permit travels
// with it: the channel closes, and its permit comes back, when the stream is destroyed.

#include <stop_token>

#include "sftp/byte_stream.hpp"
#include "ssh/actor/owned_channel.hpp"

namespace ombrel::sftp {

class ChannelByteStream final : public ByteStream {
 public:
  explicit ChannelByteStream(ssh::OwnedChannel channel) : channel_(std::move(channel)) {}

  asio::awaitable<Result<std::string>> read() override;
  asio::awaitable<Result<void>> write(std::string bytes) override;
  void stop() override { stop_.request_stop(); }

  ssh::SshChannel& channel() { return channel_.channel(); }

 private:
  ssh::OwnedChannel channel_;
  std::stop_source stop_;
};

}  // namespace ombrel::sftp
