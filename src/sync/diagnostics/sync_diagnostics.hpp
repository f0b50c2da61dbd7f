#pragma once

// The machine-readable log of how folder sync examined the remote side of its rules:
// sftp-sync.jsonl in the application log folder, one compact JSON object per line with its
// keys in byte order, one older generation beside it as sftp-sync.jsonl.1. Nothing reads it
// back, so writing never fails its caller: a record that cannot be written costs one line
// on standard error and is dropped.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include "base/json.hpp"

namespace ombrel::sync {

inline constexpr std::string_view kSyncDiagnosticsFileName = "sftp-sync.jsonl";
// The live file is rotated once it holds more than this many bytes (from 512 KiB on).
inline constexpr std::uintmax_t kSyncDiagnosticsRotateAbove = 524287;
inline constexpr std::string_view kSyncDiagnosticsUnavailable =
    "[sftp-sync] diagnostic log unavailable: ";

// Milliseconds since 1970 rounded down; 0 for a clock set before then.
std::uint64_t diagnostic_time_ms(std::chrono::system_clock::time_point now);

// One log file. Its lock is held from the size check to the close, so rotation never
// races an append and lines of concurrent writers never interleave.
class SyncDiagnosticsLog {
 public:
  explicit SyncDiagnosticsLog(std::filesystem::path path) : path_(std::move(path)) {}

  // Appends {"details","event","operation","timeMs"}; `details` keys are sorted as well.
  void write(std::string_view operation, std::string_view event, Json details);

  const std::filesystem::path& path() const { return path_; }
  // The path's "jsonl" extension replaced by "jsonl.1".
  std::filesystem::path rotated_path() const;

 private:
  std::filesystem::path path_;
  std::mutex mutex_;
};

// The process's log. Set once by the set-up step; a second call changes nothing and gives
// false. While it is unset every record is dropped without a word.
bool set_sync_diagnostics_path(std::filesystem::path path);
void write_sync_diagnostic(std::string_view operation, std::string_view event, Json details);

}  // namespace ombrel::sync
