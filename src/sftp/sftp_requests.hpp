#pragma once

// The requests of the file manager as typed calls on one SFTP client. Each answers the
// client's error text on failure (sftp_client.hpp); a reply of the wrong type is
// "Unexpected packet".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "sftp/sftp_client.hpp"

namespace ombrel::sftp {

// The reply must be a success status.
Result<void> expect_ok(Result<ServerPacket> answer);
// The reply must carry attributes.
Result<Attributes> expect_attributes(Result<ServerPacket> answer);

asio::awaitable<Result<Attributes>> remote_lstat(SftpClient& client, std::string_view path);
asio::awaitable<Result<Attributes>> remote_stat(SftpClient& client, std::string_view path);
asio::awaitable<Result<void>> remote_setstat(SftpClient& client, std::string_view path,
                                             const Attributes& attributes);
asio::awaitable<Result<void>> remote_mkdir(SftpClient& client, std::string_view path,
                                           const Attributes& attributes = {});
asio::awaitable<Result<void>> remote_rmdir(SftpClient& client, std::string_view path);
asio::awaitable<Result<void>> remote_remove(SftpClient& client, std::string_view path);
asio::awaitable<Result<void>> remote_rename(SftpClient& client, std::string_view from,
                                            std::string_view to);
// The server's canonical form of `path` (the first name of its NAME reply).
asio::awaitable<Result<std::string>> remote_realpath(SftpClient& client, std::string_view path);

// OPEN and OPENDIR take one of the client's handle slots (refused with "Limit exceeded: ..."
// when the server's maximum is reached); closing gives it back.
asio::awaitable<Result<std::string>> open_remote_file(SftpClient& client, std::string_view path,
                                                      std::uint32_t flags,
                                                      const Attributes& attributes = {});
asio::awaitable<Result<std::string>> open_remote_dir(SftpClient& client, std::string_view path);
// Sends CLOSE and waits for its status.
asio::awaitable<Result<void>> close_remote_handle(SftpClient& client, std::string handle);
// Sends CLOSE without waiting for its answer.
void release_remote_handle(SftpClient& client, std::string_view handle);

// One READDIR: the next names, or `end` once the server answers end of file.
struct DirBatch {
  std::vector<NameEntry> names;
  bool end = false;
};
asio::awaitable<Result<DirBatch>> read_remote_dir(SftpClient& client, std::string_view handle);
// OPENDIR, READDIR until end of file, CLOSE: every name the server sent, in its order. Any
// failure among them fails the whole read.
asio::awaitable<Result<std::vector<NameEntry>>> read_whole_remote_dir(SftpClient& client,
                                                                      std::string_view path);

}  // namespace ombrel::sftp
