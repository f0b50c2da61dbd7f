#pragma once

// The error a sync scan, pass or rule run answers once it was cancelled.

#include <optional>

#include "base/app_error.hpp"

namespace ombrel::sync {

inline AppError sync_cancelled_error() {
  return AppError{ErrorCode::kSftpSyncCancelled, std::nullopt};
}

}  // namespace ombrel::sync
