#pragma once

// Moving a completed copy over its target, on either side. A plain rename that an existing
// target refuses parks that target under its backup name first and puts it back when the
// second rename fails too, so that a failure never loses both copies.

#include <cstdint>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "sftp/sftp_client.hpp"

namespace ombrel::transfers {

// The file system the commit runs on. Only renames report their failures.
class CommitFileSystem {
 public:
  struct Status {
    std::optional<std::uint32_t> mode;  // the file type and permission bits, when known
  };
  virtual ~CommitFileSystem() = default;
  // Nothing when the path cannot be examined (taken as missing); links are not followed.
  virtual asio::awaitable<std::optional<Status>> status(const std::string& path) = 0;
  virtual asio::awaitable<void> set_permissions(const std::string& path,
                                                std::uint32_t permissions) = 0;
  virtual asio::awaitable<Result<void>> rename(const std::string& from, const std::string& to) = 0;
  virtual asio::awaitable<void> remove(const std::string& path) = 0;
};

// The completed copy takes the place of the target. A regular target gives it its permission
// bits (files/copied_permissions.hpp: a set-uid target does not make the new content set-uid);
// anything else, a symbolic link above all, is replaced by the copy as it was created, never
// followed. A folder is never replaced: kept under its backup name it would look moved away
// by a transfer that reports success (folder_target_refusal).
asio::awaitable<Result<void>> commit_completed_copy(CommitFileSystem& fs, std::string copy,
                                                    std::string target);

// "<target> is a folder; a file transfer never replaces a folder", and where the copy waits
// when there is one.
std::string folder_target_refusal(const std::string& target,
                                  const std::optional<std::string>& copy = std::nullopt);

// The remote side: LSTAT, SETSTAT, RENAME and REMOVE on one SFTP session.
asio::awaitable<Result<void>> commit_remote_partial(sftp::SftpClient& client, std::string partial,
                                                    std::string target);

// The local side.
asio::awaitable<Result<void>> finalize_transfer_target(std::string copy, std::string target);

}  // namespace ombrel::transfers
