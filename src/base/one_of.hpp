/*
 * An enumeration value held as an index into a fixed list of names. It is read from JSON by
 * matching a string exactly against that list, and the same list builds the allowed text used in
 * both error messages.
 */
#pragma once

// An enumeration that travels as one of a fixed set of strings.

#include <array>
#include <string>
#include <string_view>

#include "base/fixed_string.hpp"
#include "base/json_read.hpp"

namespace ombrel {

template <FixedString... Names>
struct OneOf {
  static constexpr std::array<std::string_view, sizeof...(Names)> kNames{Names.view()...};

  std::size_t index = 0;
  std::string_view value() const { return kNames[index]; }

  static std::string allowed() {
    std::string text;
    for (std::size_t i = 0; i < kNames.size(); ++i) {
      // Joins the names with commas and puts "or" before the last one, so three names a, b, c give
      // "a", "b" or "c" and two give "a" or "b".
      if (i != 0) text += i + 1 == kNames.size() ? " or " : ", ";
      text += '"';
      text += kNames[i];
      text += '"';
    }
    return text;
  }
};

template <FixedString... Names>
struct JsonReader<OneOf<Names...>> {
  static Result<OneOf<Names...>> read(const Json& value) {
    using Choice = OneOf<Names...>;
    if (!value.is_string()) {
      return unexpected(json_read_detail::wrong_type("one of " + Choice::allowed(), value));
    }
    const auto& text = value.get_ref<const std::string&>();
    for (std::size_t i = 0; i < Choice::kNames.size(); ++i) {
      // Matching is exact and case-sensitive; the first equal name wins, so a repeated name always
      // maps to its earliest index.
      if (Choice::kNames[i] == text) return Choice{i};
    }
    return unexpected("expected one of " + Choice::allowed() + ", got " + describe_json(value));
  }
};

}  // namespace ombrel
