#pragma once

// What a plugin package may hold, judged from the system tar's two listings before anything
// is extracted: only regular files and directories, and only names that stay below the
// extraction folder on every platform (no absolute, "..", empty, drive-letter, backslash,
// control-character or AppleDouble names).

#include <string_view>

#include "base/app_error.hpp"

namespace ombrel::plugins {

// `tar -tv` output: every member line must begin with a mode string of "-" or "d".
Result<void> check_member_kinds(std::string_view long_listing);

// `tar -t` output: one member name per line.
Result<void> check_member_names(std::string_view name_listing);

}  // namespace ombrel::plugins
