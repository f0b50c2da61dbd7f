#pragma once

// The first bytes of a remote file, one READ at a time: a resume check needs at most 64 KiB,
// far less than a read-ahead window would ask the server for.

#include <cstddef>
#include <string>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "sftp/sftp_client.hpp"

namespace ombrel::transfers {

// Up to `count` bytes from the start of the open handle; fewer only at the end of the file.
asio::awaitable<Result<std::string>> read_remote_prefix(sftp::SftpClient& client,
                                                        std::string handle, std::size_t count);

}  // namespace ombrel::transfers
