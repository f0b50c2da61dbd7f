#pragma once

// Replacing a file so that a crash or power loss leaves either the old or the new content:
// write a temporary sibling, flush it, rename it over the target, flush the directory.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace ombrel {

enum class AtomicWriteStage {
  kWriteTemporary,  // creating, writing or flushing the temporary file
  kRename,          // moving it over the target; the temporary file is removed again
};

struct AtomicWriteFailure {
  AtomicWriteStage stage;
  std::string reason;  // the operating system's description
};

// Writes `bytes` to `temporary` (created or truncated, mode 0666 before the umask), flushes
// it, renames it onto `target` and flushes the directory. On a failed write the temporary
// file may stay behind; on a failed rename it is removed and the target is untouched.
Expected<void, AtomicWriteFailure> write_file_atomically(const std::filesystem::path& target,
                                                         std::string_view bytes,
                                                         const std::filesystem::path& temporary);

// The same with the temporary name "<target>.tmp".
Expected<void, AtomicWriteFailure> write_file_atomically(const std::filesystem::path& target,
                                                         std::string_view bytes);

}  // namespace ombrel
