#include "sync/remote_watch/helper_script.hpp"

namespace ombrel::sync {

std::string watch_helper_command() {
  const std::string_view script = watch_helper_script();
  std::string command = "exec python3 -I -B -u -c '";
  command.reserve(command.size() + script.size() + 2);
  // The build refuses a script with a single quote; the escape keeps the word whole anyway.
  for (const char c : script) {
    if (c == '\'') {
      command += "'\\''";
    } else {
      command += c;
    }
  }
  command += '\'';
  return command;
}

}  // namespace ombrel::sync
