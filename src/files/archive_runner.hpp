#pragma once

// Running an archiver to its end: standard input from /dev/null, both outputs captured
// whole, the cancel request tested at once and then at least every 200 ms, and a cancelled
// archiver killed with SIGKILL. Blocking; call it from the blocking pool.

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/app_error.hpp"

namespace ombrel::files {

struct ArchiverOutput {
  std::string stdout_text;  // invalid UTF-8 replaced by U+FFFD
  std::string stderr_text;
  std::string program;
  int exit_code = 0;  // -1 when a signal ended it
};

// Fails with "archive.command_failed: <program>: <error>" when the program cannot be
// started or waited for, and with "cancelled" once `cancel` was requested.
Result<ArchiverOutput> run_archive_command(const std::string& program,
                                           const std::vector<std::string>& args,
                                           const std::optional<std::string>& working_dir,
                                           std::stop_token cancel);

// True when "<program> <probe_argument>" starts and exits normally with status 0.
bool probe_archive_tool(const std::string& program, const std::string& probe_argument);

}  // namespace ombrel::files
