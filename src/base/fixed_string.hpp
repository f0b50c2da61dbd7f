#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace ombrel {

// A string literal usable as a template argument.
template <std::size_t N>
struct FixedString {
  constexpr FixedString(const char (&text)[N]) { std::copy_n(text, N, chars); }  // NOLINT
  constexpr std::string_view view() const { return {chars, N - 1}; }
  char chars[N]{};
};

}  // namespace ombrel
