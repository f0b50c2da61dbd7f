#pragma once

#include <string>
#include <string_view>

namespace ombrel::ssh {

// `bytes` as UTF-8 text with every ill-formed sequence replaced by U+FFFD (one replacement
// per maximal ill-formed subpart, as the Unicode standard recommends).
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace ombrel::ssh
