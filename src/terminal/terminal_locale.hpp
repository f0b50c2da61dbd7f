#pragma once

// The locale a new terminal gets when neither the request nor the core's environment names
// one. A locale that is not installed makes every program in the shell fall back to "C"
// and print non-ASCII text as question marks, so the choice depends on what is installed.

#include <string>
#include <string_view>
#include <vector>

namespace ombrel::terminal {

// The first of en_US.UTF-8 and C.UTF-8 that `installed` holds (names as `locale -a` prints
// them, so "en_US.utf8" counts), else C.UTF-8, which glibc builds in since 2.35.
std::string choose_terminal_locale(const std::vector<std::string>& installed);

// The candidates above that this system can load.
std::vector<std::string> installed_terminal_locales();

}  // namespace ombrel::terminal
