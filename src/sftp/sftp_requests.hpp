#pragma once

// The requests of the file manager as typed calls on one SFTP client. Each answers the
// client's error text on failure (sftp_client.hpp); a reply of the wrong type is
// "Unexpected packet".

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "sftp/sftp_client.hpp"
#include "ssh/progress/progress_operations.hpp"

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
// The CLOSE sent and the handle's slot given back; its answer (expect_ok) awaited later.
PendingReply send_close(SftpClient& client, std::string_view handle);
// Sends CLOSE without waiting for its answer.
void release_remote_handle(SftpClient& client, std::string_view handle);

// One READDIR: the next names, or `end` once the server answers end of file.
struct DirBatch {
  std::vector<NameEntry> names;
  bool end = false;
};
asio::awaitable<Result<DirBatch>> read_remote_dir(SftpClient& client, std::string_view handle);
// Asked between the replies of a directory read: a text stops the read, which then fails
// with that text. Callers hand in their own stop test (a cancel flag, a transfer's flags).
using ListingStop = std::function<std::optional<std::string>()>;
// The stop that never stops.
const ListingStop& no_listing_stop();
// The stop of an operation with a cancel flag: `text` once the flag is set.
ListingStop stop_on_cancel(ssh::CancelFlag cancel, std::string text);

// OPENDIR, READDIR until end of file, CLOSE: every name the server sent, in its order, without
// the long names nobody reads. Any failure among them fails the whole read, and so does a
// folder that passes the client's listing limits ("Limit exceeded: ...", listing_limits.hpp)
// or a stop (its text). Pass a named stop: g++ 12 mishandles class temporaries handed to a
// coroutine.
asio::awaitable<Result<std::vector<NameEntry>>> read_whole_remote_dir(
    SftpClient& client, std::string_view path, const ListingStop& stop = no_listing_stop());

}  // namespace ombrel::sftp
