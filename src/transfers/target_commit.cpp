/*
 * Puts a completed copy in place of its target through a small file-system interface, with an SFTP
 * implementation and a local POSIX one. commit_completed_copy first examines the target without
 * following links, refuses a folder, and gives the copy a regular target's permission bits. Then
 * it tries one rename. When that rename fails while the target still exists, the target is renamed
 * to its backup name and the copy is renamed in. The backup is then removed on success, or renamed
 * back on failure.
 */
#include "transfers/target_commit.hpp"

#include <cerrno>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

#include "base/os_error.hpp"
#include "files/copied_permissions.hpp"
#include "sftp/sftp_requests.hpp"
#include "transfers/partial_names.hpp"

namespace ombrel::transfers {
namespace {

class RemoteCommitFileSystem final : public CommitFileSystem {
 public:
  explicit RemoteCommitFileSystem(sftp::SftpClient& client) : client_(client) {}

  // LSTAT, so a symbolic link is reported as a link; any failure to examine the path reads as a
  // missing path.
  asio::awaitable<std::optional<Status>> status(const std::string& path) override {
    auto attributes = co_await sftp::remote_lstat(client_, path);
    if (!attributes) co_return std::nullopt;
    co_return Status{attributes->permissions_if_known()};
  }
  asio::awaitable<void> set_permissions(const std::string& path,
                                        std::uint32_t permissions) override {
    // The result is dropped, so a failed SETSTAT leaves the copy's own permissions and the commit
    // goes on.
    static_cast<void>(co_await sftp::remote_setstat(
        client_, path, sftp::Attributes::only_permissions(permissions)));
  }
  asio::awaitable<Result<void>> rename(const std::string& from, const std::string& to) override {
    co_return co_await sftp::remote_rename(client_, from, to);
  }
  asio::awaitable<void> remove(const std::string& path) override {
    static_cast<void>(co_await sftp::remote_remove(client_, path));
  }

 private:
  sftp::SftpClient& client_;
};

// Each call is one short system call on a path beside the target; not worth a pool hop.
class LocalCommitFileSystem final : public CommitFileSystem {
 public:
  asio::awaitable<std::optional<Status>> status(const std::string& path) override {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) co_return std::nullopt;
    co_return Status{static_cast<std::uint32_t>(status.st_mode)};
  }
  asio::awaitable<void> set_permissions(const std::string& path,
                                        std::uint32_t permissions) override {
    static_cast<void>(::chmod(path.c_str(), permissions));
    co_return;
  }
  asio::awaitable<Result<void>> rename(const std::string& from, const std::string& to) override {
    // errno is read straight after the failing call, before anything else can change it.
    if (::rename(from.c_str(), to.c_str()) != 0) co_return unexpected(os_error_text(errno));
    co_return Result<void>{};
  }
  asio::awaitable<void> remove(const std::string& path) override {
    static_cast<void>(::unlink(path.c_str()));
    co_return;
  }
};

}  // namespace

std::string folder_target_refusal(const std::string& target,
                                  const std::optional<std::string>& copy) {
  std::string text = target + " is a folder; a file transfer never replaces a folder";
  if (copy) text += " (completed copy kept at " + *copy + ")";
  return text;
}

asio::awaitable<Result<void>> commit_completed_copy(CommitFileSystem& fs, std::string copy,
                                                    std::string target) {
  // A target that cannot be examined, or that has no known mode, goes straight to the rename.
  if (auto existing = co_await fs.status(target); existing && existing->mode) {
    const std::uint32_t type = *existing->mode & S_IFMT;
    if (type == S_IFDIR) co_return unexpected(folder_target_refusal(target, copy));
    // Servers that send no file type in the permissions are taken at their word for a file.
    if (type == S_IFREG || type == 0) {
      co_await fs.set_permissions(copy, *existing->mode & files::kCopiedPermissionBits);
    }
  }
  auto first = co_await fs.rename(copy, target);
  if (first) co_return Result<void>{};
  const std::string failed_rename = "rename " + copy + " -> " + target + " failed";
  // If the target is gone, it did not block the rename and there is nothing to park, so the first
  // error is returned as it is.
  if (!co_await fs.status(target)) co_return unexpected(failed_rename + ": " + first.error());

  const std::string backup = backup_file_name(target);
  // Clears any stale backup so that the parking rename finds its name free.
  co_await fs.remove(backup);
  if (auto parked = co_await fs.rename(target, backup); !parked) {
    co_return unexpected("park old " + target + " at " + backup + " failed: " + parked.error() +
                         " (completed copy kept at " + copy + ")");
  }
  auto second = co_await fs.rename(copy, target);
  if (second) {
    // The old copy is dropped only once the new one is in place.
    co_await fs.remove(backup);
    co_return Result<void>{};
  }
  const std::string after_parking = failed_rename + " after parking old copy: " + second.error();
  // Tries to put the old target back; when that works, the completed copy still waits under its
  // own name.
  auto rollback = co_await fs.rename(backup, target);
  if (rollback) co_return unexpected(after_parking);
  co_return unexpected(after_parking + "; rollback also failed (" + rollback.error() +
                       ") \u2014 old copy stranded at " + backup + ", completed copy kept at " +
                       copy);
}

asio::awaitable<Result<void>> commit_remote_partial(sftp::SftpClient& client, std::string partial,
                                                    std::string target) {
  RemoteCommitFileSystem fs(client);
  co_return co_await commit_completed_copy(fs, std::move(partial), std::move(target));
}

asio::awaitable<Result<void>> finalize_transfer_target(std::string copy, std::string target) {
  LocalCommitFileSystem fs;
  co_return co_await commit_completed_copy(fs, std::move(copy), std::move(target));
}

}  // namespace ombrel::transfers
