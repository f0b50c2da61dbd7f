#pragma once

#include <string_view>

namespace ombrel {

// True for the code points with the Unicode White_Space property.
bool is_unicode_white_space(char32_t code_point);

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Strips leading and trailing Unicode White_Space from UTF-8 text. Bytes that do not
// form a valid UTF-8 sequence are never white space, so they stop the trim.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace ombrel
