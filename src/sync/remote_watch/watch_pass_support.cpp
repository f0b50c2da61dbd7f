/*
 * Helpers the remote watch pass shares: elapsed milliseconds for its log, the error code or null
 * it records, and the progress target its scans report to.
 */
#include "sync/remote_watch/watch_pass_support.hpp"

#include <string>

namespace ombrel::sync {

std::uint64_t elapsed_ms(WatchClock::time_point since) {
  const auto elapsed = WatchClock::now() - since;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

Json error_code_or_null(const AppError* error) {
  if (error == nullptr) return nullptr;
  return std::string(error_code_text(error->code));
}

std::optional<ScanProgressTarget> progress_target(const RemoteWatchPass& pass) {
  // With no app the pass stays silent, so no target is given to its scans.
  if (pass.app == nullptr) return std::nullopt;
  return ScanProgressTarget{pass.app, pass.operation_id};
}

}  // namespace ombrel::sync
