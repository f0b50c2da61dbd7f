#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include <sys/types.h>

#include "base/app_error.hpp"
#include "base/expected.hpp"

namespace ombrel {

// The whole content of a file, or the operating system's error (ENOENT for a missing file).
Expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path);

// read_whole_file for stores whose file appears with their first save: nothing when the
// file does not exist.
Expected<std::optional<std::string>, std::error_code> read_file_if_present(
    const std::filesystem::path& path);

// Why a path given from outside was refused although the system could open it.
enum class FileRefusal {
  kNotRegularFile = 1,  // a FIFO, device, socket or directory
  kTooLarge,            // more bytes than the caller's limit
};
std::error_code make_error_code(FileRefusal refusal);

// Opens `path` with `flags` plus O_NONBLOCK, O_NOCTTY and O_CLOEXEC (`mode` for O_CREAT) and
// keeps the descriptor only when fstat on it shows a regular file; the caller closes it.
// Opening does not block on a FIFO, and checking the opened descriptor, not the path, leaves
// no window for the path to be swapped in between. O_NONBLOCK stays set: it changes nothing
// on a regular file. Errors: the system's, or FileRefusal::kNotRegularFile (also for a FIFO
// opened for writing that has no reader, which the system answers with ENXIO).
Expected<int, std::error_code> open_regular_file(const std::filesystem::path& path, int flags,
                                                 mode_t mode = 0);

// How a failure of the readers above appears inside messages: the system's
// "<strerror> (os error <n>)", or the refusal's own words ("not a regular file").
std::string file_error_text(const std::error_code& error);

struct BoundedReadFailure {
  std::error_code error;       // the system's, or a FileRefusal
  std::uint64_t size = 0;      // kTooLarge: the size seen, more than the limit
  bool while_reading = false;  // the file was open when the system failed
};

// The content of a regular file of at most `max_bytes`, read without blocking on a FIFO
// and without reading past the limit, so that neither a pipe nor an endless device can
// stall or exhaust the caller.
Expected<std::string, BoundedReadFailure> read_regular_file(const std::filesystem::path& path,
                                                            std::uint64_t max_bytes);

// A failure of read_regular_file as a text: the system's, "not a regular file", or
// "larger than <max_bytes> bytes".
std::string describe_read_failure(const BoundedReadFailure& failure, std::uint64_t max_bytes);

// read_regular_file for callers that report a text: the system's text, "not a regular
// file", or "larger than <max_bytes> bytes" (a key path from the settings).
Result<std::string> read_regular_file_limited(const std::filesystem::path& path,
                                              std::size_t max_bytes);

}  // namespace ombrel

template <>
struct std::is_error_code_enum<ombrel::FileRefusal> : std::true_type {};
