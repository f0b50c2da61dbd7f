/*
 * Appends the line feed before taking the mutex, then writes under the lock until every byte is
 * out, so lines from concurrent callers never interleave even when write returns a partial count.
 */
#include "headless/line_writer.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace ombrel::headless {

void LineWriter::write_line(std::string_view line) {
  std::string buffer;
  buffer.reserve(line.size() + 1);
  buffer.append(line);
  buffer.push_back('\n');
  std::lock_guard lock(mutex_);
  std::string_view rest = buffer;
  while (!rest.empty()) {
    const ssize_t written = ::write(fd_, rest.data(), rest.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // the reader has gone; nothing more can be delivered
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace ombrel::headless
