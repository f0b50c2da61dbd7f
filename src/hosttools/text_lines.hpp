#pragma once

// The text rules every reader of remote output here shares: lines end at "\n" with one "\r"
// before it dropped, trimming and words follow Unicode white space, and numbers are plain
// decimal with an optional "+" (a "-", a fraction or an out-of-range value is no number).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::hosttools {

// No empty last line after a final "\n"; an empty text has no lines.
std::vector<std::string_view> reply_lines(std::string_view text);

std::string_view trimmed(std::string_view text);

// The pieces between runs of white space.
std::vector<std::string_view> words_of(std::string_view text);

// The words joined with single blanks, from `first` on.
std::string join_words(const std::vector<std::string_view>& words, std::size_t first);

std::optional<std::uint64_t> parse_u64(std::string_view text);
std::optional<std::uint32_t> parse_u32(std::string_view text);
// Signed 32-bit with an optional "+" or "-".
std::optional<std::int32_t> parse_i32(std::string_view text);
// A decimal floating-point number, "inf" and "nan" included, with an optional sign.
std::optional<float> parse_f32(std::string_view text);

std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);

}  // namespace ombrel::hosttools
