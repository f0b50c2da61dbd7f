#pragma once

// The local actions of file_operation, one path each, as blocking work. Failures are
// texts: the system's error text, the operation's own words, or the cancellation code.
// Links are never followed: a deletion unlinks them, a copy stops at them.

#include <atomic>
#include <cstddef>
#include <string>

#include "base/app_error.hpp"
#include "ssh/progress/progress_operations.hpp"
#include "transfers/copy_chunk.hpp"

namespace ombrel::transfers {

inline constexpr const char* kOperationCancelled = "sftp.sync_cancelled";

inline Unexpected<std::string> operation_cancelled() {
  return unexpected(std::string(kOperationCancelled));
}

// Every entry below `path`, each folder after its contents.
Result<void> delete_local_tree(const std::string& path, const ssh::CancelFlag& cancel);
// One rename that never replaces: an existing target is "destination already exists", and
// a target on another file system the system's cross-device error (nothing is copied).
Result<void> rename_local_entry(const std::string& source, const std::string& target);
// Folders and regular files, copied byte for byte into a target that must not exist yet; a
// file cut short by a failure or a cancel is removed.
Result<void> copy_local_tree(const std::string& source, const std::string& target,
                             const ssh::CancelFlag& cancel);

// Whether `descendant` is `ancestor` or below it, component by component.
bool starts_with_components(const std::string& descendant, const std::string& ancestor);

}  // namespace ombrel::transfers
