#pragma once

// The first steps of the process, before any window exists.

#include <optional>

#include "desktop/app_context.hpp"

namespace ombrel::desktop {

// SIGPIPE ignored (a write to a closed pipe or socket fails instead of ending the process),
// and standard input, output and error open: a closed one is reopened on /dev/null.
void prepare_process();

// Builds the context on its own thread with an 8 MiB stack and waits for it. A thread that
// cannot be created ends the process with the system's error; a failed construction with
// exit status 101.
AppContext build_context_on_startup_thread();

// The construction itself.
std::optional<AppContext> build_context();

}  // namespace ombrel::desktop
