#pragma once

// The duplex byte stream an SFTP client runs on: an SSH channel running the "sftp"
// subsystem, or, in tests, a socket to a server process.

#include <string>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"

namespace ombrel::sftp {

class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // The next bytes; an empty text is the end of the stream. Only one read at a time.
  virtual asio::awaitable<Result<std::string>> read() = 0;
  // Done when all of `bytes` went out. Only one write at a time.
  virtual asio::awaitable<Result<void>> write(std::string bytes) = 0;
  // From any thread: a read in progress ends and later ones see the end.
  virtual void stop() = 0;
};

}  // namespace ombrel::sftp
