#pragma once

// Splits a command line into words by POSIX shell rules: blanks separate words, single
// quotes keep everything, double quotes keep everything but the backslash escapes of the
// dollar sign, backquote, quotation mark, backslash and newline; a backslash outside
// quotes keeps the next character.

#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"

namespace ombrel::terminal {

// Fails with "missing closing quote" or "trailing backslash".
Result<std::vector<std::string>> split_shell_words(std::string_view text);

}  // namespace ombrel::terminal
