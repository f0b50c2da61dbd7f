#pragma once

#include <string>
#include <string_view>

namespace ombrel {

// Decodes bytes as UTF-8, replacing each maximal ill-formed subpart with U+FFFD, the way
// text from programs and the file system is shown when it may not be UTF-8.
std::string decode_utf8_lossy(std::string_view bytes);

// The same text with every byte of an ill-formed subpart written as a backslash, "x" and two
// upper-case hex digits instead: valid UTF-8 that still tells the original bytes apart.
std::string escape_invalid_utf8(std::string_view bytes);

}  // namespace ombrel
