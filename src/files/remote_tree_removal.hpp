#pragma once

// Removing remote trees over one SFTP session. Every path is first sent a REMOVE, as if it
// were a file or a link, and only when that is refused listed as a directory: a link is
// unlinked, never followed. Up to 16 children of a directory are removed at once, under
// the whole removal's bound on requests and handles (remote_removal_gates.hpp).
//
// Failure texts carry no code: "readdir <path> failed: <detail>" for a path that is neither
// removable nor listable, "rmdir <path> failed: <detail>" with a report of what the
// directory still holds, and "cancelled".

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "sftp/sftp_client.hpp"
#include "ssh/progress/progress_operations.hpp"

namespace ombrel::files {

inline constexpr std::size_t kChildrenRemovedAtOnce = 16;
inline constexpr const char* kCancelledText = "cancelled";

// Shared by every branch of a tracked removal.
struct RemovalProgress {
  // Set by a cancel from outside or by the first branch that fails, which stops the others.
  ssh::CancelFlag cancel;
  std::atomic<std::uint64_t> completed{0};
  // Told of each removed file, link or directory after `completed` counted it; called from
  // any branch at once, so it guards its own state.
  std::function<void(const std::string& path)> on_removed;
};

// A failed child stops the siblings not yet started; the directory then stays.
asio::awaitable<Result<void>> remote_remove_tree(sftp::SftpClient& client, std::string path);

// As remote_remove_tree, and a failure anywhere, or a cancel, stops every branch at its
// next check (before each child, between the replies of a listing and after a directory's
// children).
asio::awaitable<Result<void>> remote_remove_tree_tracked(sftp::SftpClient& client, std::string path,
                                                         RemovalProgress& progress);

// RMDIR; when refused, the error names what the directory holds down to its grandchildren:
// "; directory still contains: a(file), b(dir)" with at most 12 items and " and N more".
asio::awaitable<Result<void>> remote_remove_empty_dir(sftp::SftpClient& client, std::string path);

}  // namespace ombrel::files
