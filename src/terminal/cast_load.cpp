#include "base/file_read.hpp"
#include "base/utf8.hpp"
#include "terminal/commands.hpp"

namespace ombrel::terminal {
namespace {

constexpr std::uint64_t kCastLoadLimit = 67'108'864;

}  // namespace

// Runs on the main thread: a FIFO or an endless device must be refused, never waited on or
// read to the end.
Result<std::string> cast_load(std::string path) {
  auto text = read_regular_file(path, kCastLoadLimit);
  if (text) {
    if (!is_valid_utf8(*text))
      return unexpected("read " + path + " failed: stream did not contain valid UTF-8");
    return std::move(*text);
  }
  const BoundedReadFailure& failure = text.error();
  if (failure.error == FileRefusal::kTooLarge) {
    return unexpected("cast file too large: " + std::to_string(failure.size) + " bytes (max " +
                      std::to_string(kCastLoadLimit) + ")");
  }
  if (failure.while_reading || failure.error == FileRefusal::kNotRegularFile) {
    return unexpected("read " + path + " failed: " + failure.error.message());
  }
  // Opening takes the place of the stat that used to come first, and names it the same.
  return unexpected("stat " + path + " failed: " + failure.error.message());
}

}  // namespace ombrel::terminal
