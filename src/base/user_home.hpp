#pragma once

// The user's home directory: HOME when it is an absolute path, else the user database's
// entry. Defined beside the application directories, which are found the same way.

#include <filesystem>

#include "base/app_error.hpp"

namespace ombrel {

Result<std::filesystem::path> user_home_directory();

}  // namespace ombrel
