#pragma once

// Which failures the supervisor retries on its timer and which wait until something about
// the host changes.

#include "base/app_error.hpp"

namespace ombrel::connections {

// True for a rejected host key, a password missing from the vault, an invalid jump chain
// and authentication failures; words of a transient cause (a time-out, a dropped
// transport) win over the authentication words.
bool is_permanent_failure(const AppError& error);

}  // namespace ombrel::connections
