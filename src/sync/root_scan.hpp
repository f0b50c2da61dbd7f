#pragma once

// One side's inventory: a depth-first walk below a root (or below one start path inside
// it) that never follows a link below the root, leaves out what the exclusion lines
// exclude, records the entries whose names it never syncs (a backslash, bytes that are not
// UTF-8) without entering them, and refuses trees of more than 200,000 entries. The local side
// examines one entry at a time, in slices of the walk of up to 50 ms on the blocking pool; the
// remote side keeps eight items of one walk at the server at once over the one SFTP session, each
// holding one of the process's scan slots while it talks to the server, and reuses the
// listing's attributes for plain files.
//
// A 100 ms ticker wakes the walk even while every item waits for the server or a slice
// waits for the disk, so a cancel is seen at the next tick at the latest. A failed or
// cancelled scan abandons its items or slice in flight: they finish on their own (the
// session's close ends a remote one, the cancel flag a slice), and their results go
// nowhere.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/app_handle.hpp"
#include "sftp/sftp_client.hpp"
#include "ssh/progress/progress_operations.hpp"
#include "sync/exclusion_rules.hpp"
#include "sync/inventory.hpp"

namespace ombrel::sync {

inline constexpr std::size_t kMaxScanEntries = 200'000;
inline constexpr std::string_view kScanLimitExceeded =
    "directory comparison exceeds 200,000 entries; narrow the roots or exclusions";
inline constexpr std::string_view kUnsupportedEntry =
    "unsupported type or symbolic link; never followed";
inline constexpr std::string_view kScanProgressEvent = "sync://progress";

struct ScanProgressTarget {
  AppHandle* app = nullptr;
  std::string op_id;
};

struct ScanResult {
  Inventory inventory;
  std::vector<PathResult> skipped;
};

struct ScanRequest {
  std::string root;
  std::string start;                           // empty: the whole root
  std::shared_ptr<sftp::SftpClient> session;   // null: the local file system
  std::optional<ScanProgressTarget> progress;  // none: silent
  ssh::CancelFlag cancel;
};

asio::awaitable<Expected<ScanResult, AppError>> scan_sync_root(
    ScanRequest request, std::shared_ptr<const ExclusionMatcher> matcher);

// Builds the matcher first; a line that does not compile ends the scan before anything is
// read.
asio::awaitable<Expected<ScanResult, AppError>> scan_with_exclusions(
    std::vector<std::string> excludes, ScanRequest request);

// {"phase": "scan", opId, side, scanned, path} on "sync://progress"; failures are ignored.
void emit_scan_progress(const ScanProgressTarget& target, std::string_view side,
                        std::uint64_t scanned, std::string_view path);

}  // namespace ombrel::sync
