#pragma once

#include <mutex>
#include <string_view>

namespace ombrel::headless {

// Writes whole lines to a file descriptor from any thread; each line is written at once,
// never interleaved with another.
class LineWriter {
 public:
  explicit LineWriter(int fd) : fd_(fd) {}
  void write_line(std::string_view line);

 private:
  std::mutex mutex_;
  int fd_;
};

}  // namespace ombrel::headless
