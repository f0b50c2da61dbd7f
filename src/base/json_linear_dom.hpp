#pragma once

// Builds a Json document from text in time linear in its size. Json keeps its object
// members in insertion order in a vector, and the library's own parser looks every new key
// up in that vector first, so one object of n members costs n²/2 key comparisons: 20,000
// members took seconds. Here the lookup goes through a hash index once an object is large.
// The result is the same document the library's parser builds, a repeated key included
// (it keeps its first position and takes the last value).

#include <optional>
#include <string_view>

#include "base/json.hpp"

namespace ombrel {

// The document, or nothing when `text` is not one complete JSON value. Recurses once per
// nesting level: callers check the depth first (json_depth_within).
std::optional<Json> parse_json_linear(std::string_view text);

}  // namespace ombrel
