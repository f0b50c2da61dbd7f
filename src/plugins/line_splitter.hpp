#pragma once

// Cuts a byte stream into lines at line feeds (a carriage return before one dropped), with
// a bound on a line's length: a longer line is given up as it grows, so a peer that never
// ends a line cannot grow memory without end.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace ombrel::plugins {

inline constexpr std::size_t kMaxLineBytes = 16 * 1024 * 1024;

class LineSplitter {
 public:
  // `on_line(line, overlong)`: the complete line, or, when it ran past the bound, its first
  // kMaxLineBytes bytes with `overlong` true. Returning false stops the splitting.
  using LineHandler = std::function<bool(std::string_view line, bool overlong)>;

  explicit LineSplitter(std::size_t max_line = kMaxLineBytes) : max_line_(max_line) {}

  // False once a handler returned false.
  bool feed(std::string_view bytes, const LineHandler& on_line);
  // The last line when the stream ended without a line feed.
  bool finish(const LineHandler& on_line);

 private:
  std::size_t max_line_;
  std::string line_;
  bool overlong_ = false;
};

}  // namespace ombrel::plugins
