#pragma once

// The core's JSON type. Insertion order is kept so that records come out with their
// members in the order the interface expects.

#include <nlohmann/json.hpp>

namespace ombrel {

using Json = nlohmann::ordered_json;

// Serialises a value; text that is not valid UTF-8 is replaced rather than refused.
std::string dump_json_lossy(const Json& value);

// A short description of a JSON value for error reasons: its type, and the value itself
// when it is a short scalar.
std::string describe_json(const Json& value);

}  // namespace ombrel
