#include "sftp/channel_byte_stream.hpp"

namespace ombrel::sftp {

asio::awaitable<Result<std::string>> ChannelByteStream::read() {
  for (;;) {
    ssh::Received received = co_await channel_.channel().receive(std::nullopt, stop_.get_token());
    switch (received.status) {
      case ssh::Received::Status::kStopped:
      case ssh::Received::Status::kEnded:
        co_return std::string();
      case ssh::Received::Status::kTimedOut:
        continue;  // no deadline was given
      case ssh::Received::Status::kItem:
        break;
    }
    ssh::ChannelMessage& message = received.item;
    switch (message.kind) {
      case ssh::ChannelMessage::Kind::kData:
        if (message.data.empty()) continue;
        co_return std::move(message.data);
      case ssh::ChannelMessage::Kind::kEof:
      case ssh::ChannelMessage::Kind::kClose:
        co_return std::string();
      default:
        continue;  // the server's standard error and exit facts are not part of the protocol
    }
  }
}

// A write waits for the server's window, which a server that never started the subsystem
// keeps shut: a stop abandons the wait, so that the client can go and take the channel and
// its permit with it.
asio::awaitable<Result<void>> ChannelByteStream::write(std::string bytes) {
  const Result<void> stopped = unexpected(std::string("stream stopped"));
  if (stop_.stop_requested()) co_return stopped;
  auto done = std::make_shared<ssh::Completion<Result<void>>>(stopped);
  channel_.channel().start_write(std::move(bytes), done);
  std::stop_callback abandon(stop_.get_token(), [done] { done->abandon(); });
  co_return co_await ssh::await_answer(done);
}

}  // namespace ombrel::sftp
