#pragma once

// fs_delete_with_progress and fs_mkdir_with_progress: local deletion and folder creation
// reporting on "fs-progress://<opId>" and stopped by fsop_cancel. The work runs on the
// blocking pool; a cancelled operation answers the error "cancelled".

#include <atomic>
#include <cstdint>
#include <string>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/app_handle.hpp"
#include "ssh/progress/progress_operations.hpp"

namespace ombrel::files {

struct LocalProgressCounters {
  std::atomic<std::uint64_t> completed{0};
  std::atomic<std::uint64_t> total{0};
};

// Every entry below `path` is scanned first (links are listed as files, unlinked and never
// followed), then files are unlinked and directories removed, the innermost first. The
// file-system root in any spelling is refused before anything is touched.
Result<void> run_local_delete_with_progress(AppHandle& app, const std::string& op_id,
                                            const std::string& path, const ssh::CancelFlag& cancel,
                                            LocalProgressCounters& counters);

// The missing folders from the outermost down to `path`. An existing non-folder at `path`
// fails as fs_mkdir does ("mkdir <path> failed: File exists (os error 17)").
Result<void> run_local_mkdir_with_progress(AppHandle& app, const std::string& op_id,
                                           const std::string& path, const ssh::CancelFlag& cancel,
                                           LocalProgressCounters& counters);

asio::awaitable<Result<void>> fs_delete_with_progress(AppHandle& app, std::string op_id,
                                                      std::string path);
asio::awaitable<Result<void>> fs_mkdir_with_progress(AppHandle& app, std::string op_id,
                                                     std::string path);

}  // namespace ombrel::files
