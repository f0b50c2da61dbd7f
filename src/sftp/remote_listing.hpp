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
#include "sftp/sftp_requests.hpp"

namespace ombrel::sftp {

// Any failure of the OPENDIR, a READDIR or the CLOSE fails the whole listing with the
// client's error text, as do the listing limits and `stop` (read_whole_remote_dir); the
// caller adds its own words.
asio::awaitable<Result<std::vector<FileEntry>>> list_remote_directory(
    SftpClient& client, std::string path, const ListingStop& stop = no_listing_stop());

}  // namespace ombrel::sftp
