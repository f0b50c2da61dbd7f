#pragma once

#include <string>
#include <string_view>

namespace ombrel {

// Decodes bytes as UTF-8, replacing each maximal ill-formed subpart with U+FFFD, the way
// text from programs and the file system is shown when it may not be UTF-8.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace ombrel
