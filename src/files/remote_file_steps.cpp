/*
 * Runs single SFTP requests on an open client and shapes their results. Listing and stat results
 * become JSON entries. Failures become "<code>: <path>: <error>" texts, except stat, whose
 * failures go through describe_sftp_failure. Directory creation and file creation each add a
 * follow-up request: a permission set after mkdir, and an lstat that tells an existing file apart
 * from other "Failure" answers.
 */
#include "files/remote_file_steps.hpp"

#include "sftp/file_entry.hpp"
#include "sftp/remote_listing.hpp"
#include "sftp/sftp_requests.hpp"
#include "sftp/sftp_session.hpp"

namespace ombrel::files {
namespace {

std::string after_last_slash(const std::string& path) {
  const auto slash = path.rfind('/');
  // "/a/b.txt" gives "b.txt", a path without a slash is returned whole, and "/a/" gives "".
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

Unexpected<std::string> coded(std::string_view code, std::string_view path,
                              std::string_view error) {
  // For example, "sftp.mkdir_failed: /x: <error>".
  return unexpected(std::string(code) + ": " + std::string(path) + ": " + std::string(error));
}

}  // namespace

asio::awaitable<Result<Json>> list_remote_entries(sftp::SftpClient& client, std::string path) {
  auto entries = co_await sftp::list_remote_directory(client, path);
  if (!entries) co_return coded("sftp.readdir_failed", path, entries.error());
  co_return sftp::file_entries_json(*entries);
}

asio::awaitable<Result<Json>> stat_remote_entry(sftp::SftpClient& client, std::string path) {
  auto attributes = co_await sftp::remote_lstat(client, path);
  if (!attributes) {
    // A missing path is recognised by its error prefix and answers null instead of an error.
    if (attributes.error().starts_with("No such file")) co_return Json(nullptr);
    co_return unexpected(sftp::describe_sftp_failure("stat", path, attributes.error()));
  }
  co_return sftp::file_entry_json(
      sftp::remote_entry_to_file_entry(after_last_slash(path), path, *attributes));
}

asio::awaitable<Result<void>> make_remote_dir(sftp::SftpClient& client, std::string path) {
  if (auto made = co_await sftp::remote_mkdir(client, path); !made) {
    co_return coded("sftp.mkdir_failed", path, made.error());
  }
  const auto mode = sftp::Attributes::only_permissions(0755);
  // The permissions are set in a second request after mkdir. When that request fails, the
  // directory stays but the command reports sftp.chmod_failed.
  if (auto changed = co_await sftp::remote_setstat(client, path, mode); !changed) {
    co_return coded("sftp.chmod_failed", path, changed.error());
  }
  co_return Result<void>{};
}

asio::awaitable<Result<void>> create_remote_file(sftp::SftpClient& client, std::string path) {
  const auto mode = sftp::Attributes::only_permissions(0644);
  auto handle =
      co_await sftp::open_remote_file(client, path, sftp::kOpenCreate | sftp::kOpenExclusive, mode);
  if (handle) {
    // The handle is released at once, leaving an empty file.
    sftp::release_remote_handle(client, *handle);
    co_return Result<void>{};
  }
  // OpenSSH answers a bare "Failure" for an existing file, but also for a full disk or a
  // read-only file system: only a path that is there now makes it "already exists".
  if (handle.error().starts_with("Failure")) {
    // A successful lstat, which a link also passes, turns the bare failure into "file already
    // exists". Otherwise the server's own text is kept.
    if (auto there = co_await sftp::remote_lstat(client, path); there) {
      co_return coded("sftp.create_file_failed", path, "file already exists");
    }
  }
  co_return coded("sftp.create_file_failed", path, handle.error());
}

asio::awaitable<Result<void>> rename_remote_entry(sftp::SftpClient& client, std::string from,
                                                  std::string to) {
  if (auto renamed = co_await sftp::remote_rename(client, from, to); !renamed) {
    // Both paths appear in the message, as "<from> -> <to>".
    co_return coded("sftp.rename_failed", from + " -> " + to, renamed.error());
  }
  co_return Result<void>{};
}

asio::awaitable<Result<void>> chmod_remote_entry(sftp::SftpClient& client, std::string path,
                                                 std::uint32_t mode) {
  const auto attributes = sftp::Attributes::only_permissions(mode);
  // Only the permission bits are sent; no other attribute is changed.
  if (auto changed = co_await sftp::remote_setstat(client, path, attributes); !changed) {
    co_return coded("sftp.chmod_failed", path, changed.error());
  }
  co_return Result<void>{};
}

}  // namespace ombrel::files
