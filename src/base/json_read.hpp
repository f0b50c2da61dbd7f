#pragma once

// Strict conversion of JSON values into C++ values: integers only (no fraction, no
// exponent), ranges checked, strings only where text is wanted. Every failure is a short
// reason text that callers wrap with the name of what they were reading.

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/app_error.hpp"
#include "base/json.hpp"

namespace ombrel {

template <class T>
struct JsonReader;  // specialised per type: static Result<T> read(const Json&)

template <class T>
Result<T> read_json_as(const Json& value) {
  return JsonReader<T>::read(value);
}

// Reads member `key` of an object. Absent members (and null, when `T` is optional) give
// none for std::optional<T>; for other types absence is an error.
template <class T>
Result<T> read_json_member(const Json& object, std::string_view key);

namespace json_read_detail {
Result<std::uint64_t> read_unsigned(const Json& value, std::uint64_t max);
std::string wrong_type(std::string_view expected, const Json& value);
}  // namespace json_read_detail

template <class T>
  requires(std::is_unsigned_v<T> && !std::is_same_v<T, bool>)
struct JsonReader<T> {
  static Result<T> read(const Json& value) {
    auto number = json_read_detail::read_unsigned(value, std::numeric_limits<T>::max());
    if (!number) return unexpected(std::move(number).error());
    return static_cast<T>(*number);
  }
};

template <>
struct JsonReader<bool> {
  static Result<bool> read(const Json& value);
};

template <>
struct JsonReader<std::string> {
  static Result<std::string> read(const Json& value);
};

template <>
struct JsonReader<Json> {
  static Result<Json> read(const Json& value) { return value; }
};

template <class T>
struct JsonReader<std::vector<T>> {
  static Result<std::vector<T>> read(const Json& value) {
    if (!value.is_array()) return unexpected(json_read_detail::wrong_type("an array", value));
    std::vector<T> out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
      auto element = JsonReader<T>::read(value[i]);
      if (!element) return unexpected("element " + std::to_string(i) + ": " + element.error());
      out.push_back(std::move(*element));
    }
    return out;
  }
};

template <class A, class B>
struct JsonReader<std::pair<A, B>> {
  static Result<std::pair<A, B>> read(const Json& value) {
    if (!value.is_array()) return unexpected(json_read_detail::wrong_type("a two-element array", value));
    if (value.size() != 2) {
      return unexpected("expected a two-element array, got " + std::to_string(value.size()) +
                        " elements");
    }
    auto first = JsonReader<A>::read(value[0]);
    if (!first) return unexpected("element 0: " + first.error());
    auto second = JsonReader<B>::read(value[1]);
    if (!second) return unexpected("element 1: " + second.error());
    return std::pair<A, B>(std::move(*first), std::move(*second));
  }
};

template <class T>
struct JsonReader<std::map<std::string, T>> {
  static Result<std::map<std::string, T>> read(const Json& value) {
    if (!value.is_object()) return unexpected(json_read_detail::wrong_type("an object", value));
    std::map<std::string, T> out;
    for (const auto& [key, member] : value.items()) {
      auto element = JsonReader<T>::read(member);
      if (!element) return unexpected("member \"" + key + "\": " + element.error());
      out.insert_or_assign(key, std::move(*element));
    }
    return out;
  }
};

template <class T>
struct JsonReader<std::optional<T>> {
  static Result<std::optional<T>> read(const Json& value) {
    if (value.is_null()) return std::optional<T>();
    auto inner = JsonReader<T>::read(value);
    if (!inner) return unexpected(std::move(inner).error());
    return std::optional<T>(std::move(*inner));
  }
};

namespace json_read_detail {
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
}  // namespace json_read_detail

template <class T>
Result<T> read_json_member(const Json& object, std::string_view key) {
  const Json* member = nullptr;
  if (object.is_object()) {
    auto it = object.find(key);
    if (it != object.end()) member = &*it;
  }
  auto with_key = [&](std::string reason) {
    return unexpected("field `" + std::string(key) + "`: " + std::move(reason));
  };
  if (member == nullptr) {
    if constexpr (json_read_detail::IsOptional<T>::value) {
      return T();
    } else {
      return with_key("missing");
    }
  }
  auto value = JsonReader<T>::read(*member);
  if (!value) return with_key(std::move(value).error());
  return value;
}

}  // namespace ombrel

namespace ombrel {

// A machine-size unsigned integer ("size" arguments).
struct MachineSize {
  std::size_t value = 0;
};

template <>
struct JsonReader<MachineSize> {
  static Result<MachineSize> read(const Json& value) {
    auto number = json_read_detail::read_unsigned(value, std::numeric_limits<std::size_t>::max());
    if (!number) return unexpected(std::move(number).error());
    return MachineSize{static_cast<std::size_t>(*number)};
  }
};

// A record type read from a JSON object: it names itself and reads its own fields.
template <class T>
concept JsonRecord = requires(const Json& value) {
  { T::kRecordName } -> std::convertible_to<std::string_view>;
  { T::from_json(value) } -> std::same_as<Result<T>>;
};

template <JsonRecord T>
struct JsonReader<T> {
  static Result<T> read(const Json& value) { return T::from_json(value); }
};

}  // namespace ombrel
