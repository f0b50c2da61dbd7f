/*
 * Walks a remote folder tree depth first with an explicit stack, creating each local folder as it
 * is reached and collecting every regular file with its size and modification time, plus a byte
 * total that stops at the largest uint64 instead of wrapping. When a folder is listed, its
 * children's LSTATs go out as one batch and are stored on their stack entries, so popping a child
 * usually needs no round trip of its own. Cancel and pause are checked before every pop, and a
 * pause first sends a paused folder report. A second walk covers folders only and visits each
 * folder twice, copying remote metadata on the second visit, which comes after all of its
 * subfolders.
 */
#include "transfers/download_scan.hpp"

#include <cerrno>
#include <chrono>

#include <sys/stat.h>

#include "base/os_error.hpp"
#include "sftp/listing_name.hpp"
#include "sftp/sftp_requests.hpp"
#include "transfers/folder_policy.hpp"
#include "transfers/folder_report.hpp"
#include "transfers/local_calls.hpp"
#include "transfers/partial_names.hpp"
#include "transfers/remote_paths.hpp"
#include "transfers/remote_stat_batch.hpp"
#include "transfers/transfer_metadata.hpp"
#include "transfers/upload_scan.hpp"

namespace ombrel::transfers {
namespace {

// One pending path in either walk: the remote path and the local path it maps to. Only the
// metadata pass sets `visited`, to mark a folder's second pop.
struct StackEntry {
  std::string remote;
  std::string local;
  bool visited = false;
  // The scan's LSTAT of this path, when it was asked together with its siblings'.
  std::optional<Result<sftp::Attributes>> lstat{};
};

// mkdir -p, answering the system's message.
Result<void> make_local_folders(const std::string& path) {
  struct stat status {};
  // An existing folder ends the recursion, so the folders above it are not touched.
  if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return {};
  const auto slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    // Parents are made first. For "/a/b", "/a/b" is missing and its slash is at 2, so "/a" is made
    // first; the slash of "/a" is at 0, so the recursion stops there and "/" is never passed to
    // mkdir.
    if (auto parent = make_local_folders(path.substr(0, slash)); !parent) return parent;
  }
  // EEXIST is let through because the path may already be taken; the stat below tells whether it
  // is a folder.
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return unexpected(os_error_text(errno));
  if (::stat(path.c_str(), &status) != 0) return unexpected(os_error_text(errno));
  // A file or other non-folder at the path is reported with the ENOTDIR message.
  if (!S_ISDIR(status.st_mode)) return unexpected(os_error_text(ENOTDIR));
  return {};
}

// For example, a = UINT64_MAX - 1 and b = 5 gives UINT64_MAX, not 3.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// Whether the scan walks into a listed child. A name that would not stay below its folder
// is reported, with no target, since it has none inside the local folder; a "\" and a
// partial file's name are left out quietly.
bool scan_takes_child(TransferEntry& entry, const std::string& folder, const std::string& name) {
  if (sftp::judge_listed_name(name) == sftp::ListedName::kUnsafe) {
    std::string reason(sftp::unsafe_name_reason(name));
    entry.details.with([&](std::vector<PathResult>& details) {
      details.push_back({remote_child_path(folder, name), std::nullopt, "skipped", reason});
    });
    return false;
  }
  return is_plain_file_name(name) && !is_partial_name(name);
}

}  // namespace

// A parent of "/" and a name of "x" give "/x", not "//x"; "/data" and "x" give "/data/x". An empty
// parent also gives "/x".
std::string remote_child_path(const std::string& parent, const std::string& name) {
  if (!parent.empty() && parent.back() == '/') return parent + name;
  return parent + "/" + name;
}

asio::awaitable<Expected<DownloadScan, AppError>> scan_remote_tree(
    sftp::SftpClient& client, WorkerContext context, const std::string& channel,
    TransferEntry& entry, std::string remote_root, std::string local_root) {
  DownloadScan scan;
  std::vector<StackEntry> stack{{remote_root, local_root}};
  auto last_report = std::chrono::steady_clock::now();
  // During the scan only the count of files found so far and the current path are reported; the
  // other numbers stay 0.
  auto folder_record = [&](const std::string& current) {
    return FolderProgress{scan.files.size(), 0, current, 0, 0};
  };
  // A cancel, or a pause after its report, at `current`.
  auto halted = [&](const std::string& current) -> std::optional<AppError> {
    // Cancel is checked first, so a cancel that arrives during a pause ends the scan without a
    // paused report.
    if (entry.cancelled().load()) return parse_app_error("cancelled");
    if (!entry.paused().load()) return std::nullopt;
    send_folder_report(context, channel,
                       {0, 0, folder_record(current), "scanning", true, std::nullopt});
    return parse_app_error("paused");
  };
  // Lets a long directory read end early once a pause or cancel is set.
  const sftp::ListingStop listing_stop = [&entry] { return check_transfer_flags(entry); };
  while (!stack.empty()) {
    // Popping from the back makes the walk depth first; children are pushed in listing order, so
    // the last listed child is visited first.
    const StackEntry next = std::move(stack.back());
    stack.pop_back();
    if (auto stopped = halted(next.remote)) co_return unexpected(std::move(*stopped));
    const auto now = std::chrono::steady_clock::now();
    // Progress reports go out at most once per kProgressInterval, however many paths are popped.
    if (now - last_report >= kProgressInterval) {
      last_report = now;
      send_folder_report(context, channel,
                         {0, 0, folder_record(next.remote), "scanning", false, std::nullopt});
    }
    // Uses the batched LSTAT when the parent's batch got to this child and asks now otherwise.
    // LSTAT reports links as links rather than following them.
    Result<sftp::Attributes> attributes =
        next.lstat ? std::move(*next.lstat) : co_await sftp::remote_lstat(client, next.remote);
    if (!attributes) {
      co_return unexpected(
          parse_app_error("stat " + next.remote + " failed: " + attributes.error()));
    }
    // The policy either ends the scan with its error or lets the link be skipped without a record.
    if (attributes->is_type(sftp::kTypeSymlink)) {
      if (auto allowed = symlink_policy_check(entry, next.remote); !allowed) {
        co_return unexpected(std::move(allowed).error());
      }
      continue;
    }
    // Other special types are recorded as skipped, with their local path, and are not fetched.
    if (attributes->is_special()) {
      const std::string reason =
          "not a regular file (" + std::string(sftp::file_type_name(*attributes)) + ")";
      entry.details.with([&](std::vector<PathResult>& details) {
        details.push_back({next.remote, next.local, "skipped", reason});
      });
      continue;
    }
    if (attributes->is_type(sftp::kTypeDirectory)) {
      // The local folder is made before listing, so an empty remote folder still gets a local one.
      auto made = co_await on_blocking_pool([&] { return make_local_folders(next.local); });
      if (!made)
        co_return unexpected(parse_app_error("mkdir " + next.local + " failed: " + made.error()));
      auto listed = co_await sftp::read_whole_remote_dir(client, next.remote, listing_stop);
      if (!listed) {
        // A listing cut short by a pause or cancel is reported as that stop, not as a readdir
        // failure.
        if (auto stopped = halted(next.remote)) co_return unexpected(std::move(*stopped));
        co_return unexpected(
            parse_app_error("readdir " + next.remote + " failed: " + listed.error()));
      }
      std::vector<StackEntry> children;
      std::vector<std::string> child_paths;
      for (const sftp::NameEntry& child : *listed) {
        if (!scan_takes_child(entry, next.remote, child.filename)) continue;
        // `child_paths` and `children` grow together, so `stats[i]` belongs to `children[i]`.
        child_paths.push_back(remote_child_path(next.remote, child.filename));
        children.push_back({child_paths.back(), join_local(next.local, child.filename)});
      }
      // The children's LSTATs go out together rather than one round trip each when popped;
      // a child left unasked by a stop is asked when popped, after the stop is seen.
      const std::function<bool()> stopped = [&entry] {
        return check_transfer_flags(entry).has_value();
      };
      auto stats = co_await lstat_remote_each(client, child_paths, stopped);
      // A stop can leave `stats` shorter than `children`; the loop is bounded by `stats.size()`,
      // and the remaining children keep no LSTAT.
      for (std::size_t i = 0; i < stats.size(); ++i) children[i].lstat = std::move(stats[i]);
      for (StackEntry& child : children) stack.push_back(std::move(child));
      continue;
    }
    // A missing size counts as 0 in the record and in the total; a missing time stays empty.
    const std::uint64_t size = attributes->has(sftp::kAttrSize) ? attributes->size : 0;
    std::optional<std::uint64_t> mtime;
    if (attributes->has(sftp::kAttrAcModTime)) mtime = attributes->mtime;
    scan.files.push_back({next.remote, next.local, size, mtime});
    scan.total_bytes = saturating_add(scan.total_bytes, size);
  }
  co_return scan;
}

asio::awaitable<Expected<void, AppError>> copy_remote_folder_metadata(sftp::SftpClient& client,
                                                                      TransferEntry& entry,
                                                                      std::string remote_root,
                                                                      std::string local_root) {
  std::vector<StackEntry> stack{{remote_root, local_root}};
  std::vector<std::string> failures;
  const sftp::ListingStop listing_stop = [&entry] { return check_transfer_flags(entry); };
  while (!stack.empty()) {
    StackEntry next = std::move(stack.back());
    stack.pop_back();
    // Flags are checked on each pop, so a pause or cancel ends the pass between folders.
    if (auto stop = check_transfer_flags(entry)) co_return unexpected(parse_app_error(*stop));
    if (!next.visited) {
      // The marked copy sits below the children pushed next, so it is popped after their whole
      // subtrees. For a root with folders "a" and "b", the order is "b" and its subtree, then "a"
      // and its subtree, then the root.
      stack.push_back({next.remote, next.local, true});
      auto listed = co_await sftp::read_whole_remote_dir(client, next.remote, listing_stop);
      if (!listed) {
        if (auto halted = check_transfer_flags(entry))
          co_return unexpected(parse_app_error(*halted));
        co_return unexpected(parse_app_error(sftp::failure_at(next.remote, listed.error())));
      }
      for (const sftp::NameEntry& child : *listed) {
        if (!is_plain_file_name(child.filename)) continue;
        // Only folders are pushed, judged by the attributes the listing returned, so no extra stat
        // is sent per child.
        if (!child.attributes.is_type(sftp::kTypeDirectory)) continue;
        stack.push_back({remote_child_path(next.remote, child.filename),
                         join_local(next.local, child.filename)});
      }
      continue;
    }
    // One folder's failure is recorded in the details and the walk goes on to the rest.
    auto kept = co_await preserve_local_metadata(client, next.remote, next.local, entry);
    if (!kept) {
      const std::string text = format_app_error(parse_app_error(kept.error()));
      entry.details.with([&](std::vector<PathResult>& details) {
        details.push_back({next.remote, next.local, "failed", text});
      });
      failures.push_back(text);
    }
  }
  // All failure texts are joined into one error, reported only after the whole walk.
  if (!failures.empty()) co_return unexpected(parse_app_error(join_error_texts(failures)));
  co_return Expected<void, AppError>{};
}

}  // namespace ombrel::transfers
