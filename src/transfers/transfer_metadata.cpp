/*
 * Copies times and permission bits between a local file and its remote counterpart once the target
 * is in place, and reads a remote status in which a missing path is an answer rather than an
 * error. Both directions first read the transfer's options and return at once when neither
 * preservation is asked. An upload reads the local lstat on the blocking pool and sends one
 * SETSTAT built by remote_metadata_attributes. A download reads the remote LSTAT and applies only
 * the attributes the server reported.
 */
#include "transfers/transfer_metadata.hpp"

#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/os_error.hpp"
#include "files/copied_permissions.hpp"
#include "sftp/sftp_requests.hpp"
#include "transfers/local_calls.hpp"

namespace ombrel::transfers {
namespace {

// Only whole seconds go on the wire; nanoseconds are dropped. Negative seconds and values from
// 2^32 up have no 32-bit form, so 4294967295 passes and 4294967296 gives nothing.
std::optional<std::uint32_t> wire_seconds(const struct timespec& time) {
  if (time.tv_sec < 0 || time.tv_sec >= (std::int64_t{1} << 32)) return std::nullopt;
  return static_cast<std::uint32_t>(time.tv_sec);
}

// Sets the modification time and keeps the access time as it is. By path, not through an
// opened file: opening what took the target's place since the commit could block.
Result<void> set_local_mtime(const std::string& path, std::uint32_t seconds) {
  // Slot 0 is the access time, left untouched by UTIME_OMIT; slot 1 is the new modification time
  // with zero nanoseconds.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return unexpected(os_error_text(errno));
  return {};
}

}  // namespace

TransferOptions transfer_metadata_options(const TransferEntry& entry) {
  return entry.presentation.with([](const Presentation& presentation) {
    // A presentation without options yields every flag false, which makes both preserve calls
    // return without any request.
    return presentation.options.value_or(TransferOptions{});
  });
}

sftp::Attributes remote_metadata_attributes(const struct stat& status,
                                            const TransferOptions& options) {
  sftp::Attributes attributes;
  if (options.preserve_modified) {
    const auto atime = wire_seconds(status.st_atim);
    const auto mtime = wire_seconds(status.st_mtim);
    // Both times must fit, because the times flag covers the pair; one unrepresentable time leaves
    // the flag unset and neither is sent.
    if (atime && mtime) {
      attributes.flags |= sftp::kAttrAcModTime;
      attributes.atime = *atime;
      attributes.mtime = *mtime;
    }
  }
  if (options.preserve_permissions) {
    attributes.flags |= sftp::kAttrPermissions;
    // Masking keeps the mode's file-type bits and any bits outside kCopiedPermissionBits off the
    // remote file.
    attributes.permissions =
        static_cast<std::uint32_t>(status.st_mode) & files::kCopiedPermissionBits;
  }
  return attributes;
}

asio::awaitable<Result<void>> preserve_remote_metadata(std::string local_path,
                                                       std::string remote_path,
                                                       sftp::SftpClient& client,
                                                       const TransferEntry& entry) {
  const TransferOptions options = transfer_metadata_options(entry);
  if (!options.preserve_modified && !options.preserve_permissions) co_return Result<void>{};
  // lstat, so a symbolic link's own status is sent rather than its target's.
  auto status = co_await on_blocking_pool([&] { return local_lstat(local_path); });
  if (!status) co_return unexpected(std::move(status).error());
  const sftp::Attributes attributes = remote_metadata_attributes(*status, options);
  auto set = co_await sftp::remote_setstat(client, remote_path, attributes);
  if (!set) co_return unexpected("preserve metadata " + remote_path + ": " + set.error());
  co_return Result<void>{};
}

asio::awaitable<Result<void>> preserve_local_metadata(sftp::SftpClient& client,
                                                      std::string remote_path,
                                                      std::string local_path,
                                                      const TransferEntry& entry) {
  const TransferOptions options = transfer_metadata_options(entry);
  if (!options.preserve_modified && !options.preserve_permissions) co_return Result<void>{};
  auto remote = co_await sftp::remote_lstat(client, remote_path);
  if (!remote) co_return unexpected(sftp::failure_at(remote_path, remote.error()));
  // A server answer without the times flag leaves the local time unchanged, without any error.
  if (options.preserve_modified && remote->has(sftp::kAttrAcModTime)) {
    const std::uint32_t mtime = remote->mtime;
    auto set = co_await on_blocking_pool([&] { return set_local_mtime(local_path, mtime); });
    if (!set) co_return unexpected("preserve modification time: " + set.error());
  }
  if (options.preserve_permissions && remote->has(sftp::kAttrPermissions)) {
    // The mask applies here too, so only the copied bits reach the local file.
    if (::chmod(local_path.c_str(), remote->permissions & files::kCopiedPermissionBits) != 0) {
      co_return unexpected("preserve permissions " + local_path + ": " + os_error_text(errno));
    }
  }
  co_return Result<void>{};
}

asio::awaitable<Result<std::optional<sftp::Attributes>>> stat_remote_optional(
    sftp::SftpClient& client, std::string path) {
  co_return classify_remote_stat(path, co_await sftp::remote_lstat(client, path));
}

Result<std::optional<sftp::Attributes>> classify_remote_stat(const std::string& path,
                                                             Result<sftp::Attributes> answer) {
  if (answer) return std::optional<sftp::Attributes>(std::move(*answer));
  // Any error text beginning "No such file" counts as a missing path and returns an empty
  // optional; every other error is prefixed with "stat <path>: ".
  if (answer.error().starts_with("No such file")) return std::optional<sftp::Attributes>();
  return unexpected("stat " + path + ": " + answer.error());
}

}  // namespace ombrel::transfers
