/*
 * Reads entries of either side into Identity values and rechecks a relative path before it is
 * written. The root must still be a real directory. Then each prefix, shallowest first, is judged
 * against the inventory the comparison saw, and the first prefix that decides ends the walk. The
 * local recheck stats one component at a time. The remote recheck asks for all of them in one
 * batch and reads the answers by position in the same order.
 */
#include "sync/entry_identity.hpp"

#include <cerrno>
#include <filesystem>
#include <limits>
#include <vector>

#include "base/lossy_utf8.hpp"
#include "base/os_error.hpp"
#include "sftp/file_entry.hpp"
#include "transfers/remote_stat_batch.hpp"
#include "transfers/transfer_metadata.hpp"

namespace ombrel::sync {
namespace {

// kStopClean: the prefix was unknown to the comparison and is still absent, so nothing below it
// can exist and the recheck succeeds.
enum class Verdict { kPass, kFail, kStopClean };

// One component against what the comparison saw of it.
Verdict judge_component(const Inventory& expected, const std::string& prefix,
                        const std::optional<Identity>& now) {
  auto seen = expected.find(prefix);
  // A prefix absent from the comparison but present now fails.
  if (seen == expected.end()) return now ? Verdict::kFail : Verdict::kStopClean;
  if (!now) return Verdict::kFail;
  if (seen->second.kind == "dir") return now->kind == "dir" ? Verdict::kPass : Verdict::kFail;
  return identity_equal(seen->second, *now) ? Verdict::kPass : Verdict::kFail;
}

bool is_real_directory(const std::optional<Identity>& root) { return root && root->kind == "dir"; }

// "a", "a/b", "a/b/c" for "a/b/c".
std::vector<std::string> prefixes_of(std::string_view relative) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // For "a/b": the slash at 1 gives "a", start becomes 2; no further slash gives "a/b", start
  // becomes 4 and the loop ends. An empty path gives no prefixes.
  while (start <= relative.size() && !relative.empty()) {
    std::size_t slash = relative.find('/', start);
    if (slash == std::string_view::npos) slash = relative.size();
    out.emplace_back(relative.substr(0, slash));
    start = slash + 1;
  }
  return out;
}

}  // namespace

namespace {

// Outside the coroutine: g++ 12 takes an optional built inside a coroutine frame for
// uninitialised.
Result<std::optional<Identity>> identity_of_read(Result<std::optional<sftp::Attributes>> read) {
  if (!read) return unexpected(std::move(read).error());
  // A missing entry is an empty optional, not an error.
  if (!*read) return std::optional<Identity>();
  return std::optional<Identity>(remote_identity(**read));
}

}  // namespace

Identity local_identity(const struct stat& status) {
  Identity out;
  switch (status.st_mode & S_IFMT) {
    case S_IFDIR:
      out.kind = "dir";
      break;
    case S_IFLNK:
      out.kind = "symlink";
      break;
    case S_IFREG:
      out.kind = "file";
      break;
    default:
      out.kind = "other";
  }
  // Folders get size 0 whatever st_size says, so folder sizes never differ.
  out.size = out.kind == "dir" ? 0 : static_cast<std::uint64_t>(status.st_size);
  // A negative time leaves both times absent.
  if (status.st_mtim.tv_sec >= 0) {
    const auto seconds = static_cast<std::uint64_t>(status.st_mtim.tv_sec);
    const auto nanos = static_cast<std::uint64_t>(status.st_mtim.tv_nsec);
    out.modified = seconds;
    constexpr std::uint64_t kBillion = 1'000'000'000;
    // Nanoseconds are set only when seconds * 10^9 + nanos fits in 64 bits; the seconds are kept
    // either way.
    if (seconds <= (std::numeric_limits<std::uint64_t>::max() - nanos) / kBillion) {
      out.modified_nanos = seconds * kBillion + nanos;
    }
  }
  return out;
}

Identity remote_identity(const sftp::Attributes& attributes) {
  Identity out;
  // A listing row calls a FIFO or a socket "file"; a sync must not plan to copy it.
  out.kind = attributes.is_special()
                 ? "other"
                 : std::string(sftp::remote_kind_word(attributes.permissions_if_known()));
  // Size and time are taken only when their attribute flags are present; otherwise size is 0 and
  // the time is absent.
  out.size = attributes.has(sftp::kAttrSize) ? attributes.size : 0;
  if (out.kind == "dir") out.size = 0;
  if (attributes.has(sftp::kAttrAcModTime)) out.modified = attributes.mtime;
  return out;
}

Result<std::optional<Identity>> stat_local_entry(const std::string& path) {
  struct stat status {};
  // lstat, so a final symbolic link is described, not followed.
  if (::lstat(path.c_str(), &status) != 0) {
    const int error = errno;
    if (error == ENOENT) return std::optional<Identity>();
    return unexpected(decode_utf8_lossy(path) + ": " + os_error_text(error));
  }
  return std::optional<Identity>(local_identity(status));
}

asio::awaitable<Result<std::optional<Identity>>> stat_remote_entry(sftp::SftpClient& client,
                                                                   std::string path) {
  co_return identity_of_read(co_await transfers::stat_remote_optional(client, std::move(path)));
}

bool identity_equal(const Identity& a, const Identity& b) {
  return a.size == b.size && a.kind == b.kind && a.modified == b.modified &&
         a.modified_nanos == b.modified_nanos;
}

std::string local_full_path(std::string_view root, std::string_view relative) {
  if (relative.empty()) return std::string(root);
  return (std::filesystem::path(root) / relative).string();
}

std::string remote_full_path(std::string_view root, std::string_view relative) {
  while (root.ends_with('/')) root.remove_suffix(1);
  if (relative.empty()) return root.empty() ? "/" : std::string(root);
  return std::string(root) + "/" + std::string(relative);
}

Result<void> recheck_local_entry(const std::string& root, std::string_view relative,
                                 const Inventory& expected) {
  auto top = stat_local_entry(root);
  if (!top) return unexpected(std::move(top).error());
  // Because the root is read with lstat, a root that is now a symbolic link fails here as well.
  if (!is_real_directory(*top)) return unexpected(std::string(kSyncRootChanged) + root);
  for (const std::string& prefix : prefixes_of(relative)) {
    const std::string full = local_full_path(root, prefix);
    auto now = stat_local_entry(full);
    if (!now) return unexpected(std::move(now).error());
    const Verdict verdict = judge_component(expected, prefix, *now);
    // Returns success at once; deeper prefixes are not checked.
    if (verdict == Verdict::kStopClean) return {};
    if (verdict == Verdict::kFail) {
      return unexpected(std::string(kPathChangedDuringSync) + decode_utf8_lossy(full));
    }
  }
  return {};
}

asio::awaitable<Result<void>> recheck_remote_entry(sftp::SftpClient& client, std::string root,
                                                   std::string relative,
                                                   const Inventory& expected) {
  // Every component is asked for at once, one round trip instead of one per component,
  // and the answers are judged in order as if each had been asked only after the one before:
  // answers past the component that decides are dropped unread.
  const std::vector<std::string> prefixes = prefixes_of(relative);
  // paths[0] is the root and paths[i + 1] is prefix i; answers are read at the same positions.
  std::vector<std::string> paths{root};
  for (const std::string& prefix : prefixes) paths.push_back(remote_full_path(root, prefix));
  auto answers = co_await transfers::stat_remote_many(client, paths);
  auto top = identity_of_read(std::move(answers[0]));
  if (!top) co_return unexpected(std::move(top).error());
  if (!is_real_directory(*top)) co_return unexpected(std::string(kSyncRootChanged) + root);
  for (std::size_t i = 0; i < prefixes.size(); ++i) {
    auto now = identity_of_read(std::move(answers[i + 1]));
    if (!now) co_return unexpected(std::move(now).error());
    const Verdict verdict = judge_component(expected, prefixes[i], *now);
    if (verdict == Verdict::kStopClean) co_return Result<void>();
    if (verdict == Verdict::kFail) {
      // The message shows the remote path as sent, unlike the local one, which is decoded lossily.
      co_return unexpected(std::string(kPathChangedDuringSync) + paths[i + 1]);
    }
  }
  co_return Result<void>();
}

}  // namespace ombrel::sync
