#pragma once

#include <string_view>
#include <vector>

namespace ombrel {

// Lines split at line feeds, one carriage return before each dropped; a final line feed
// ends the last line rather than starting an empty one, and an empty text has no lines.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace ombrel
