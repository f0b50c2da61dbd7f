#pragma once

// The user's home directory: HOME when it is an absolute path, else the user database's
// entry. The application directories are found below it the same way.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/app_error.hpp"

namespace ombrel {

Result<std::filesystem::path> user_home_directory();

// A path as OpenSSH reads the paths of its settings: a leading "~" or "~/" stands for the
// user's home, "~name/" for that user's. Anything else, and a "~" whose home is unknown,
// stays as it is written.
std::string expand_user_home(std::string_view path);

}  // namespace ombrel
