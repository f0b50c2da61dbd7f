#include "base/json_read.hpp"

namespace ombrel::json_read_detail {

std::string wrong_type(std::string_view expected, const Json& value) {
  return "expected " + std::string(expected) + ", got " + describe_json(value);
}

Result<std::uint64_t> read_unsigned(const Json& value, std::uint64_t max) {
  const std::string range = "an integer from 0 to " + std::to_string(max);
  // The parser keeps non-negative integers as unsigned and negative ones as signed (values
  // built in code may be signed and non-negative); a fraction, an exponent or anything
  // beyond 64 bits comes out as a float.
  std::uint64_t number = 0;
  if (value.is_number_unsigned()) {
    number = value.get<std::uint64_t>();
  } else if (value.is_number_integer()) {
    const auto signed_number = value.get<std::int64_t>();
    if (signed_number < 0) {
      return unexpected("expected " + range + ", got " + std::to_string(signed_number));
    }
    number = static_cast<std::uint64_t>(signed_number);
  } else {
    return unexpected(wrong_type(range, value));
  }
  if (number > max) return unexpected("expected " + range + ", got " + std::to_string(number));
  return number;
}

}  // namespace ombrel::json_read_detail

namespace ombrel {

Result<bool> JsonReader<bool>::read(const Json& value) {
  if (!value.is_boolean()) return unexpected(json_read_detail::wrong_type("true or false", value));
  return value.get<bool>();
}

Result<std::string> JsonReader<std::string>::read(const Json& value) {
  if (!value.is_string()) return unexpected(json_read_detail::wrong_type("a string", value));
  return value.get<std::string>();
}

}  // namespace ombrel
