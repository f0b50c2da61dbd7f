#pragma once

// Replacing a file so that a crash or power loss leaves either the old or the new content:
// write a temporary sibling, flush it, rename it over the target, flush the directory.

#include <filesystem>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "base/expected.hpp"

namespace ombrel {

// What the core's own files get: only the user may read them (config.json, recordings,
// the transfer and sync journals).
inline constexpr mode_t kPrivateFileMode = 0600;

enum class AtomicWriteStage {
  kWriteTemporary,  // creating, writing or flushing the temporary file
  kRename,          // moving it over the target
};

struct AtomicWriteFailure {
  AtomicWriteStage stage;
  std::string reason;  // the operating system's description
};

// Writes `bytes` to `temporary` (created or truncated, then given exactly `mode` whatever
// the umask), flushes it, renames it onto `target` and flushes the directory. On any
// failure the temporary file is removed again and the target is untouched.
Expected<void, AtomicWriteFailure> write_file_atomically(const std::filesystem::path& target,
                                                         std::string_view bytes, mode_t mode,
                                                         const std::filesystem::path& temporary);

// The same with the temporary name "<target>.tmp".
Expected<void, AtomicWriteFailure> write_file_atomically(const std::filesystem::path& target,
                                                         std::string_view bytes, mode_t mode);

}  // namespace ombrel
