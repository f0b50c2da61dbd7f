#pragma once

// The full Unicode lower-case mapping of the root locale (ICU), so that a search matches
// "ß", "İ" or "Σ" the same way whichever case the query or the name uses. Invalid UTF-8
// is read with U+FFFD in its place.

#include <string>
#include <string_view>

namespace ombrel::transfers {

std::string unicode_lower(std::string_view utf8);

}  // namespace ombrel::transfers
