#pragma once

// Starting a program that outlives its caller and is never waited for (a browser launcher,
// a file manager request): it runs in its own session, re-parented to init, with standard
// input, output and error on the null device.

#include <string>
#include <vector>

#include "base/app_error.hpp"

namespace ombrel {

// Returns once the program has been exec'd (or failed to be). The failure text is the
// operating system's description, also when the exec in the detached process failed.
Result<void> launch_detached(const std::string& program, const std::vector<std::string>& args);

}  // namespace ombrel
