#pragma once

// An SFTP byte stream over one end of a socket pair, for running the client against a
// server process or a scripted peer without SSH. Reads and writes use separate descriptors
// (one is a dup) so that the reader and the writer never share an object.

#include <array>
#include <string>

#include <asio/buffer.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <sys/socket.h>
#include <unistd.h>

#include "sftp/byte_stream.hpp"

namespace ombrel::test {

class FdByteStream final : public sftp::ByteStream {
 public:
  FdByteStream(asio::any_io_executor executor, int fd)
      : fd_(fd), reader_(executor, ::dup(fd)), writer_(executor, fd) {}

  asio::awaitable<Result<std::string>> read() override {
    std::array<char, 64 * 1024> buffer{};
    std::error_code error;
    const std::size_t n = co_await reader_.async_read_some(
        asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, error));
    if (error == asio::error::eof) co_return std::string();
    if (error) co_return unexpected(error.message());
    co_return std::string(buffer.data(), n);
  }

  asio::awaitable<Result<void>> write(std::string bytes) override {
    std::error_code error;
    co_await asio::async_write(writer_, asio::buffer(bytes),
                               asio::redirect_error(asio::use_awaitable, error));
    if (error) co_return unexpected(error.message());
    co_return Result<void>{};
  }

  // shutdown works from any thread and ends a read in progress.
  void stop() override { ::shutdown(fd_, SHUT_RDWR); }

 private:
  int fd_;
  asio::posix::stream_descriptor reader_;
  asio::posix::stream_descriptor writer_;
};

}  // namespace ombrel::test
