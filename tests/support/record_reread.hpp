#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include "transfers/record_json.hpp"

namespace ombrel::test {

// Text in, and out either the record it reads as, written again, or the reader's message
// with its position: one string to hold against today's bytes.
using Reread = std::string (*)(std::string_view);

template <auto read, auto write>
std::string reread(std::string_view text) {
  auto tree = transfers::parse_record_json(text);
  if (!tree) return transfers::format_read_error(tree.error());
  auto value = read(*tree);
  if (!value) return transfers::format_read_error(value.error());
  if constexpr (std::is_same_v<decltype(write(*value)), std::string>) {
    return write(*value);
  } else {
    return write(*value).dump();
  }
}

}  // namespace ombrel::test
