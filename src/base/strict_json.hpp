#pragma once

// Parsing JSON where a document's format demands more than the grammar: an object that
// names one member twice is refused instead of silently keeping the last value.

#include <string_view>

#include "base/app_error.hpp"
#include "base/json.hpp"

namespace ombrel {

struct StrictJsonOptions {
  bool reject_duplicate_keys = true;
};

// The document, or a reason: the parser's message, "duplicate key \"<key>\"", or "nested
// deeper than 512 levels" (kMaxJsonDepth).
Result<Json> parse_json_strict(std::string_view text, StrictJsonOptions options = {});

}  // namespace ombrel
