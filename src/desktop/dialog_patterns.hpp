#pragma once

// File dialog filters reach GTK as glob patterns: a bare extension such as "cast" would match
// only a file named exactly "cast", so it becomes "*.cast". A pattern that already holds a
// glob character is passed on as it is.

#include <string>

namespace ombrel::desktop {

std::string dialog_glob_pattern(const std::string& pattern);

}  // namespace ombrel::desktop
