#pragma once

// The one-off comparison: scans the local root, then the remote root over one SFTP session,
// classifies every path and keeps the result as a plan for sftp_sync. It holds its
// operation id (for file_operation_cancel) and an exclusive scope over both roots from
// start to end, so overlapping comparisons, applies, rule runs and transfers wait.

#include <optional>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/app_handle.hpp"
#include "base/json.hpp"
#include "sync/compare_request.hpp"
#include "sync/root_scan.hpp"

namespace ombrel::sync {

inline constexpr std::string_view kExclusionLimits = "too many or overly long exclusion patterns";
inline constexpr std::string_view kSymlinkRejected = "symbolic link rejected by transfer policy";

// The Comparison {planId, changes, skipped}, as its JSON text.
asio::awaitable<Expected<JsonText, AppError>> compare_directories(
    CompareRequest request, std::optional<ScanProgressTarget> progress);

// Silent.
asio::awaitable<Expected<JsonText, AppError>> sftp_compare(CompareRequest request);
// Scan progress on "sync://progress" under the request's opId.
asio::awaitable<Expected<JsonText, AppError>> sftp_compare_progress(AppHandle& app,
                                                                    CompareRequest request);

}  // namespace ombrel::sync
