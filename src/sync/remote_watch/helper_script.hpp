#pragma once

// The remote watcher program (watch_helper.py beside this header), embedded by the build.

#include <string>
#include <string_view>

namespace ombrel::sync {

std::string_view watch_helper_script();

// The exec request that runs it: python3 isolated from the user's environment, without
// byte-code files and with unbuffered streams, replacing the login shell so that the
// channel's exit status is the helper's. The script is one single-quoted word.
std::string watch_helper_command();

}  // namespace ombrel::sync
