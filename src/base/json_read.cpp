#include "base/json_read.hpp"

namespace ombrel::json_read_detail {

std::string wrong_type(std::string_view expected, const Json& value) {
  return "expected " + std::string(expected) + ", got " + describe_json(value);
}

Result<std::uint64_t> read_unsigned(const Json& value, std::uint64_t max) {
  const std::string range = "an integer from 0 to " + std::to_string(max);
  // The parser keeps non-negative integers as unsigned and negative ones as signed; a
  // fraction, an exponent or anything beyond 64 bits comes out as a float.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > max) return unexpected("expected " + range + ", got " + std::to_string(number));
    return number;
  }
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number == 0) return std::uint64_t{0};
    return unexpected("expected " + range + ", got " + std::to_string(number));
  }
  return unexpected(wrong_type(range, value));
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
