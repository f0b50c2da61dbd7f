#pragma once

// Examining one entry of a root scan, on either side: the exclusion tests before and after
// its kind is known, its metadata, and for a folder its children. Every read failure is
// mapped here: a missing entry and a refused one get their own codes and the full path.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "sftp/sftp_attributes.hpp"
#include "sftp/sftp_client.hpp"
#include "ssh/progress/progress_operations.hpp"
#include "sync/exclusion_rules.hpp"
#include "sync/inventory.hpp"
#include "sync/scan_slots.hpp"

namespace ombrel::sync {

inline constexpr std::string_view kRootNotRealDirectory = "sync root must be a real directory";
inline constexpr std::string_view kRootNotDirectory = "sync root must be a directory";
inline constexpr std::string_view kNameHasBackslash = "name contains a backslash; never synced";
inline constexpr std::string_view kNameNotUtf8Skipped = "name is not valid UTF-8; never synced";

// Why a listed name can be walked but never synced: a plan keyed by text could name only
// the U+FFFD spelling of bytes that are not UTF-8, and a backslash is a separator on the
// other side of many a sync. kNotAName names no entry of its folder at all.
enum class NameFault : std::uint8_t { kNone, kBackslash, kNotUtf8, kNotAName };

// kNotAName for an empty name, "." or "..", or one with "/" or NUL.
NameFault name_fault(std::string_view name);
std::string_view name_fault_reason(NameFault fault);
// A scan's record of an entry left out for its name.
bool is_unsyncable_name_record(const PathResult& record);

struct ScanItem {
  std::string path;                            // relative; the start for the first item
  std::optional<sftp::Attributes> attributes;  // what the parent's listing said (remote)
  NameFault fault = NameFault::kNone;          // of its own name
};

struct ItemOutcome {
  // kUnsyncable: an entry whose name is at fault, neither excluded nor entered.
  enum class Kind { kExcluded, kVanished, kListed, kUnsyncable, kFailed };
  Kind kind = Kind::kFailed;
  std::string path;
  NameFault fault = NameFault::kNone;
  Identity identity;
  std::vector<ScanItem> children;  // in listing order, names that name no entry left out
  AppError error;
};

// What every item of one scan shares; items may outlive their scan, so they hold it.
struct ScanContext {
  std::string root;
  std::string start;
  std::shared_ptr<sftp::SftpClient> session;
  std::shared_ptr<const ExclusionMatcher> matcher;
  ssh::CancelFlag cancel;
  ScanSlots* slots = nullptr;

  bool cancelled() const { return cancel.stop_requested(); }
};

// "<root>/<path>": the root gets a "/" unless it is empty or has one, so that the root
// item's path ends with "/" and resolves only as a folder.
std::string local_scan_path(std::string_view root, std::string_view relative);

AppError map_local_failure(const std::string& full_path, int error_number);
AppError map_remote_failure(const std::string& full_path, const std::string& error);

// Blocking: meant for the blocking pool.
ItemOutcome examine_local_item(const ScanContext& context, ScanItem item);
// A remote regular file whose parent's listing gave its size and time needs nothing from
// the server: its outcome at once, or nothing (and `item` untouched) for any other item.
std::optional<ItemOutcome> examine_listed_remote_file(const ScanContext& context, ScanItem& item);
asio::awaitable<ItemOutcome> examine_remote_item(std::shared_ptr<const ScanContext> context,
                                                 ScanItem item);

}  // namespace ombrel::sync
