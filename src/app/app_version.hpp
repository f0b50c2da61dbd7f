#pragma once

// The application's own version, which the updater compares releases with and the
// interface shows.

#include <string_view>

namespace ombrel::app {

inline constexpr std::string_view kApplicationVersion = "0.8.1";

}  // namespace ombrel::app
