#pragma once

// Counting a JSON text's object members without parsing it, so that a document can be
// refused for its size before it costs anything to build.

#include <cstddef>
#include <string_view>

namespace ombrel {

// The number of object members in `text`, nested ones included: every colon outside a
// string starts one.
std::size_t json_member_count(std::string_view text);

}  // namespace ombrel
