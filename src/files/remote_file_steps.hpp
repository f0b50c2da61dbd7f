#pragma once

// The single-step remote file actions on an open SFTP session, apart from opening and
// closing it, so that each can run against any server. Failures are texts in the form
// the commands answer ("sftp.mkdir_failed: <path>: <error>" and the like).

#include <cstdint>
#include <string>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/json.hpp"
#include "sftp/sftp_client.hpp"

namespace ombrel::files {

// A JSON array of FileEntry; "sftp.readdir_failed: <path>: <error>".
asio::awaitable<Result<Json>> list_remote_entries(sftp::SftpClient& client, std::string path);
// One FileEntry of the link itself, or null when the path does not exist;
// "stat <path> failed: <detail>".
asio::awaitable<Result<Json>> stat_remote_entry(sftp::SftpClient& client, std::string path);
// MKDIR without attributes, then mode 0755.
asio::awaitable<Result<void>> make_remote_dir(sftp::SftpClient& client, std::string path);
// An empty file, created exclusively with mode 0644.
asio::awaitable<Result<void>> create_remote_file(sftp::SftpClient& client, std::string path);
asio::awaitable<Result<void>> rename_remote_entry(sftp::SftpClient& client, std::string from,
                                                  std::string to);
// `mode` is sent exactly as given; the server decides which bits it applies.
asio::awaitable<Result<void>> chmod_remote_entry(sftp::SftpClient& client, std::string path,
                                                 std::uint32_t mode);

}  // namespace ombrel::files
