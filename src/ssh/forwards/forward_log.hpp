#pragma once

// Failures of single forwarded connections have no caller to answer: one line each on
// standard error is their only report.

#include <cstdio>
#include <string>

namespace ombrel::ssh {

inline void report_forward_line(std::string line) {
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace ombrel::ssh
