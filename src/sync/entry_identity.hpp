#pragma once

// What folder sync knows of one entry, read from either side without following a final
// link, and the re-read that proves, before a path is written, that the root, every folder
// on the way and the path itself are still what the comparison saw. Folders pass by kind
// alone, so files written into them during a run do not fail later rechecks.

#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <sys/stat.h>

#include "base/app_error.hpp"
#include "sftp/sftp_attributes.hpp"
#include "sftp/sftp_client.hpp"
#include "sync/inventory.hpp"

namespace ombrel::sync {

inline constexpr std::string_view kSyncRootChanged = "sync root changed: ";
inline constexpr std::string_view kPathChangedDuringSync =
    "path changed during sync; compare again: ";

// Kind from the type bits, size 0 for a folder, times absent before 1970 (nanoseconds also
// when they pass 64 bits).
Identity local_identity(const struct stat& status);
// "other" for a FIFO, a socket or a device; no nanoseconds (version 3 carries whole seconds).
Identity remote_identity(const sftp::Attributes& attributes);

// Nothing for a path that does not exist; else "<path>: <os error>".
Result<std::optional<Identity>> stat_local_entry(const std::string& path);
// Nothing for "No such file"; else "stat <path>: <error>".
asio::awaitable<Result<std::optional<Identity>>> stat_remote_entry(sftp::SftpClient& client,
                                                                   std::string path);

// True when sizes, kinds and both times (absent equals absent only) are equal. Meant for two
// observations of the same side.
bool identity_equal(const Identity& a, const Identity& b);

// The full path of one prefix of a relative path: the root as a file-system path joined
// with it (locally), or the root without trailing "/" and the prefix (remotely).
std::string local_full_path(std::string_view root, std::string_view relative);
std::string remote_full_path(std::string_view root, std::string_view relative);

Result<void> recheck_local_entry(const std::string& root, std::string_view relative,
                                 const Inventory& expected);
asio::awaitable<Result<void>> recheck_remote_entry(sftp::SftpClient& client, std::string root,
                                                   std::string relative, const Inventory& expected);

}  // namespace ombrel::sync
