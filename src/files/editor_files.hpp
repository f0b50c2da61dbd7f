#pragma once

// The local files the built-in editor and preview work on: a private scratch folder,
// size-limited reads, an atomic save, a stat with a change token and a tolerant remove.

#include <cstdint>
#include <string>

#include "base/app_error.hpp"
#include "base/app_handle.hpp"
#include "base/json.hpp"

namespace ombrel::files {

// "<local data folder>/editor-scratch", created with its parents.
Result<std::string> editor_temp_dir(AppHandle& app);
// The whole file as text when it holds at most `max_bytes` and is UTF-8.
Result<std::string> editor_local_read_text(std::string path, std::uint64_t max_bytes);
// The whole file as padded Base64 when it holds at most `max_bytes`.
Result<std::string> editor_local_read_bytes(std::string path, std::uint64_t max_bytes);
// Written beside the target under an exclusive owner-only name, flushed, renamed over the
// target and the folder flushed: a failed save leaves the old file as it was.
Result<void> editor_local_write_text(std::string path, std::string content);
// {revision, size, modified, isDir}; revision is "<size>:<mtime in ns>".
Result<Json> editor_local_stat(std::string path);
// A missing file counts as removed.
Result<void> editor_local_remove(std::string path);

}  // namespace ombrel::files
