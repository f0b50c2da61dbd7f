/*
 * Examines one entry of a root scan and turns it into an ItemOutcome, on the local side through
 * lstat and opendir and on the remote side through LSTAT and a whole-folder listing. Both sides
 * ask the exclusion matcher once, then use the verdict twice: a verdict for any kind ends the work
 * before any metadata is read, and a verdict for one kind applies once the kind is known. A name
 * fault is judged only after exclusion, so an excluded entry is reported as excluded, never as
 * unsyncable. A remote file that its parent's listing fully describes is answered from that
 * listing, with no slot and no round trip. A folder's outcome carries its children, each with its
 * own name fault, for the caller to examine next.
 */
#include "sync/scan_items.hpp"

#include <cerrno>
#include <functional>
#include <utility>

#include <dirent.h>
#include <sys/stat.h>

#include "base/lossy_utf8.hpp"
#include "base/os_error.hpp"
#include "base/utf8.hpp"
#include "sftp/sftp_requests.hpp"
#include "sync/entry_identity.hpp"
#include "sync/sync_cancelled.hpp"
#include "transfers/remote_paths.hpp"

namespace ombrel::sync {
namespace {

ItemOutcome outcome(ItemOutcome::Kind kind, std::string path) {
  ItemOutcome out;
  out.kind = kind;
  out.path = std::move(path);
  return out;
}

// An item's outcome keeps its name's fault, so that the walk shows its path safely.
ItemOutcome outcome(ItemOutcome::Kind kind, ScanItem& item) {
  // The item's path is moved out, so callers use this form only as their last use of the item.
  ItemOutcome out = outcome(kind, std::move(item.path));
  out.fault = item.fault;
  return out;
}

ItemOutcome failed(std::string path, AppError error) {
  ItemOutcome out = outcome(ItemOutcome::Kind::kFailed, std::move(path));
  out.error = std::move(error);
  return out;
}

// Every cancelled item reports the same cancellation error, keeping its path so the walk can still
// place it.
ItemOutcome cancelled(std::string path) {
  return failed(std::move(path), sync_cancelled_error());
}

// Asked once per entry, before its kind is known; the root is never excluded.
ExclusionVerdict verdict_of(const ScanContext& context, const std::string& path) {
  return path.empty() ? ExclusionVerdict{} : context.matcher->verdict(path);
}

// An empty start means the scan begins at the root. Only the starting entry may vanish quietly.
// With start "a/b", a missing "a/b" gives kVanished, but a missing "a/b/c" gives kFailed with
// kSftpSyncPathMissing.
bool is_the_start(const ScanContext& context, const std::string& path) {
  return !context.start.empty() && path == context.start;
}

// Lets the unique_ptr close the DIR on every return path, including a cancel and a read error.
struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// The children of a local folder, or the failure of opening or reading it.
ItemOutcome list_local_folder(const ScanContext& context, ItemOutcome listed,
                              const std::string& full) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(full.c_str()));
  if (!dir) return failed(std::move(listed.path), map_local_failure(full, errno));
  while (true) {
    // Checked for each entry, so a very large folder can be abandoned part way through; the
    // children gathered so far are dropped with `listed`.
    if (context.cancelled()) return cancelled(std::move(listed.path));
    // readdir returns null both at the end and on an error; only a changed errno tells the two
    // apart, so errno must be cleared before each call.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return failed(std::move(listed.path), map_local_failure(full, errno));
      return listed;
    }
    const std::string_view name = entry->d_name;
    const NameFault fault = name_fault(name);
    // Empty names, "." and ".." are dropped. A backslash name or a name that is not UTF-8 is kept
    // with its fault, so the walk can record it as unsyncable.
    if (fault == NameFault::kNotAName) continue;
    // Local children carry no attributes: each one gets its own lstat when it is examined.
    listed.children.push_back(ScanItem{std::string(name), std::nullopt, fault});
  }
}

// A listing entry needs no LSTAT only when it is a regular file that has both its size and its
// times. No attributes, any other type or a missing field sends the item to the server.
bool is_complete_plain_file(const std::optional<sftp::Attributes>& attributes) {
  if (!attributes) return false;
  return attributes->is_type(sftp::kTypeRegular) && attributes->has(sftp::kAttrSize) &&
         attributes->has(sftp::kAttrAcModTime);
}

// Only the directory type counts, so a symlink that LSTAT reports as a link is never entered.
bool counts_as_remote_folder(const sftp::Attributes& attributes) {
  return attributes.is_type(sftp::kTypeDirectory);
}

}  // namespace

NameFault name_fault(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return NameFault::kNotAName;
  // One pass over the name; only a name with bytes above ASCII is decoded as well.
  bool ascii = true;
  bool backslash = false;
  for (const char c : name) {
    // Returns at the first "/" or NUL even after a backslash was seen. A name with both a
    // backslash and invalid UTF-8 gets kNotUtf8, because that check comes first.
    if (c == '/' || c == '\0') return NameFault::kNotAName;
    if (c == '\\') backslash = true;
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
  }
  if (!ascii && !is_valid_utf8(name)) return NameFault::kNotUtf8;
  return backslash ? NameFault::kBackslash : NameFault::kNone;
}

std::string_view name_fault_reason(NameFault fault) {
  // Only kBackslash has its own text; any other value maps to the UTF-8 reason.
  return fault == NameFault::kBackslash ? kNameHasBackslash : kNameNotUtf8Skipped;
}

bool is_unsyncable_name_record(const PathResult& record) {
  // Matches on the exact message text, so a record is recognised only while its message is one of
  // the two constants unchanged.
  return record.message == kNameHasBackslash || record.message == kNameNotUtf8Skipped;
}

std::string local_scan_path(std::string_view root, std::string_view relative) {
  std::string out(root);
  if (!out.empty() && !out.ends_with('/')) out += '/';
  out += relative;
  return out;
}

AppError map_local_failure(const std::string& full_path, int error_number) {
  // The path is decoded lossily for display only. ENOENT and EACCES/EPERM get their own codes; any
  // other errno goes through parse_app_error as "<path>: <OS text>".
  const std::string shown = decode_utf8_lossy(full_path);
  if (error_number == ENOENT) return AppError{ErrorCode::kSftpSyncPathMissing, shown};
  if (error_number == EACCES || error_number == EPERM) {
    return AppError{ErrorCode::kSftpSyncPathPermission, shown};
  }
  return parse_app_error(shown + ": " + os_error_text(error_number));
}

AppError map_remote_failure(const std::string& full_path, const std::string& error) {
  // The client's text of a status is its phrase first (sftp_client.hpp).
  if (error.starts_with("No such file"))
    return AppError{ErrorCode::kSftpSyncPathMissing, full_path};
  if (error.starts_with("Permission denied")) {
    return AppError{ErrorCode::kSftpSyncPathPermission, full_path};
  }
  return parse_app_error(full_path + ": " + error);
}

ItemOutcome examine_local_item(const ScanContext& context, ScanItem item) {
  std::string& path = item.path;
  if (context.cancelled()) return cancelled(std::move(path));
  const ExclusionVerdict excluded = verdict_of(context, path);
  // An entry excluded as any kind is settled before lstat, so it costs no system call.
  if (excluded.as_any_kind()) return outcome(ItemOutcome::Kind::kExcluded, item);
  const std::string full = local_scan_path(context.root, path);
  struct stat status {};
  // lstat does not follow symlinks, so a link is listed with its own identity and is never entered
  // as a folder.
  if (::lstat(full.c_str(), &status) != 0) {
    const int error = errno;
    if (error == ENOENT && is_the_start(context, path)) {
      return outcome(ItemOutcome::Kind::kVanished, item);
    }
    return failed(std::move(path), map_local_failure(full, error));
  }
  const bool is_dir = S_ISDIR(status.st_mode);
  // The lines decide first: an excluded entry is never judged by its name.
  if (excluded.of_kind(is_dir)) return outcome(ItemOutcome::Kind::kExcluded, item);
  if (item.fault != NameFault::kNone) return outcome(ItemOutcome::Kind::kUnsyncable, item);
  ItemOutcome listed = outcome(ItemOutcome::Kind::kListed, std::move(path));
  listed.identity = local_identity(status);
  // A non-folder has no children, so it is finished here without opening anything.
  if (!is_dir) return listed;
  return list_local_folder(context, std::move(listed), full);
}

std::optional<ItemOutcome> examine_listed_remote_file(const ScanContext& context, ScanItem& item) {
  // Tested before anything is moved, so returning nothing leaves the item whole for
  // examine_remote_item.
  if (!is_complete_plain_file(item.attributes)) return std::nullopt;
  std::string& path = item.path;
  if (context.cancelled()) return cancelled(std::move(path));
  // Excluded as any kind, or as the file it is; only then is the name judged.
  if (verdict_of(context, path).as_file) return outcome(ItemOutcome::Kind::kExcluded, item);
  if (item.fault != NameFault::kNone) return outcome(ItemOutcome::Kind::kUnsyncable, item);
  ItemOutcome listed = outcome(ItemOutcome::Kind::kListed, std::move(path));
  // The identity comes from the parent's listing, which is why that listing must have carried both
  // the size and the times.
  listed.identity = remote_identity(*item.attributes);
  return listed;
}

asio::awaitable<ItemOutcome> examine_remote_item(std::shared_ptr<const ScanContext> context,
                                                 ScanItem item) {
  // A fully described file ends here. Otherwise `item` is unchanged and goes on to the server.
  if (auto known = examine_listed_remote_file(*context, item)) co_return std::move(*known);
  std::string& path = item.path;
  if (context->cancelled()) co_return cancelled(std::move(path));
  const ExclusionVerdict excluded = verdict_of(*context, path);
  if (excluded.as_any_kind()) co_return outcome(ItemOutcome::Kind::kExcluded, item);
  const std::string full = remote_full_path(context->root, path);
  sftp::SftpClient& client = *context->session;
  // Named: g++ 12 destroys a capturing lambda passed inside a co_await expression twice.
  std::function<bool()> give_up = [context] { return context->cancelled(); };
  // The permit lives until the coroutine returns, so it covers the LSTAT and the whole listing and
  // is given back on every co_return.
  std::optional<ScanSlotPermit> permit = co_await take_scan_slot(*context->slots, give_up);
  // Cancellation is checked again, because the wait for a slot may have been long.
  if (!permit || context->cancelled()) co_return cancelled(std::move(path));
  auto read = co_await sftp::remote_lstat(client, full);
  if (!read) {
    AppError error = map_remote_failure(full, read.error());
    // As on the local side, only the starting entry may vanish; any other missing entry is a
    // failure with the full path.
    if (error.code == ErrorCode::kSftpSyncPathMissing && is_the_start(*context, path)) {
      co_return outcome(ItemOutcome::Kind::kVanished, item);
    }
    co_return failed(std::move(path), std::move(error));
  }
  const sftp::Attributes attributes = std::move(*read);
  const bool is_dir = counts_as_remote_folder(attributes);
  if (excluded.of_kind(is_dir)) co_return outcome(ItemOutcome::Kind::kExcluded, item);
  if (item.fault != NameFault::kNone) co_return outcome(ItemOutcome::Kind::kUnsyncable, item);
  ItemOutcome listed = outcome(ItemOutcome::Kind::kListed, std::move(path));
  listed.identity = remote_identity(attributes);
  // A folder's size is forced to 0, so the size a server reports for a folder never enters its
  // identity.
  if (is_dir) listed.identity.size = 0;
  if (!is_dir) co_return listed;
  if (context->cancelled()) co_return cancelled(std::move(listed.path));
  // Lets a long listing stop as soon as the scan is cancelled.
  const sftp::ListingStop listing_stop = sftp::stop_on_cancel(context->cancel, "cancelled");
  auto names = co_await sftp::read_whole_remote_dir(client, full, listing_stop);
  if (!names) {
    // A listing that fails after a cancel is reported as cancelled rather than as a read failure.
    if (context->cancelled()) co_return cancelled(std::move(listed.path));
    co_return failed(std::move(listed.path), map_remote_failure(full, names.error()));
  }
  listed.children.reserve(names->size());
  for (sftp::NameEntry& name : *names) {
    const NameFault fault = name_fault(name.filename);
    if (fault == NameFault::kNotAName) continue;
    // Each child keeps its listing attributes, so a fully described child file can later be
    // settled by examine_listed_remote_file.
    listed.children.push_back(
        ScanItem{std::move(name.filename), std::move(name.attributes), fault});
  }
  co_return listed;
}

}  // namespace ombrel::sync
