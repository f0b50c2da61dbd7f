#pragma once

// The progress record of the operations that report on "fs-progress://<opId>" (file
// deletions and folder creations, archives, remote exec with progress) and its event.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/app_handle.hpp"
#include "base/json.hpp"

namespace ombrel::ssh {

struct FsProgress {
  std::uint64_t completed = 0;
  std::uint64_t total = 0;
  std::string current_path;
  std::string stage;  // "scanning", "working" or "finalizing"
  // Left out of the record when unset.
  std::optional<bool> done;
  std::optional<bool> cancelled;
  std::optional<std::string> error;  // a failure's text form: "code: detail", or the code
};

// {completed, total, currentPath, stage[, done][, cancelled][, error]} in that order.
Json fs_progress_json(const FsProgress& progress);

// Emits "fs-progress://<opId>". An id that the event-name rule refuses loses the event and
// nothing else: the operation goes on.
void emit_fs_progress(AppHandle& app, std::string_view op_id, const FsProgress& progress);

}  // namespace ombrel::ssh
