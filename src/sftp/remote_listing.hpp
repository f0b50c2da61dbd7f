#pragma once

// Listing one remote directory into FileEntry rows: the server's order, no sorting, hidden
// names included, links not followed, "." and ".." and unsafe names (listing_name.hpp) left
// out, paths joined from the directory exactly as the caller gave it.

#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "sftp/file_entry.hpp"
#include "sftp/sftp_client.hpp"

namespace ombrel::sftp {

// Any failure of the OPENDIR, a READDIR or the CLOSE fails the whole listing with the
// client's error text; the caller adds its own words.
asio::awaitable<Result<std::vector<FileEntry>>> list_remote_directory(SftpClient& client,
                                                                      std::string path);

}  // namespace ombrel::sftp
