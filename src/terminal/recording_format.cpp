/*
 * Builds the bytes each recording format writes. The timestamped form wraps data in a time-of-day
 * prefix and a sequence suffix. The asciicast form is one header line from cast_header followed by
 * one cast_event line per chunk, both writing JSON by hand through append_json_string and
 * shortest_double.
 */
#include "terminal/recording_format.hpp"

#include <charconv>
#include <cstdio>
#include <map>

namespace ombrel::terminal {

std::string timestamped_prefix(std::uint64_t wall_ms) {
  // Example: wall_ms 3723004 gives total_seconds 3723 and millis 4, so hours 1, minutes 2 and
  // seconds 3, which prints "[01:02:03.004] ". The hour is taken modulo 24, so only the time of
  // day shows.
  const std::uint64_t millis = wall_ms % 1000;
  const std::uint64_t total_seconds = wall_ms / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "[%02u:%02u:%02u.%03u] ",
                static_cast<unsigned>((total_seconds / 3600) % 24),
                static_cast<unsigned>((total_seconds / 60) % 60),
                static_cast<unsigned>(total_seconds % 60), static_cast<unsigned>(millis));
  return text;
}

std::string timestamped_suffix(std::uint64_t seq) { return " [seq=" + std::to_string(seq) + "]\n"; }

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

std::string shortest_double(double value) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  std::string out(text, result.ptr);
  // Without a format argument, to_chars gives the shortest round-trip text, and 'n' covers inf and
  // nan. Example: 2.0 prints as "2", so ".0" is appended, while 1.5 stays "1.5".
  if (out.find_first_of(".eEn") == std::string::npos) out += ".0";
  return out;
}

std::string cast_header(const std::vector<std::pair<std::string, std::string>>& env,
                        std::optional<std::uint16_t> cols, std::optional<std::uint16_t> rows,
                        std::uint64_t timestamp_seconds) {
  std::map<std::string, std::string> sorted;
  // The map orders names bytewise, and a later pair overwrites an earlier one with the same name.
  for (const auto& [name, value] : env) sorted[name] = value;
  std::string out = "{\"env\":{";
  bool first = true;
  for (const auto& [name, value] : sorted) {
    if (!first) out += ',';
    first = false;
    append_json_string(out, name);
    out += ':';
    append_json_string(out, value);
  }
  // Missing sizes default to 24 rows and 80 columns.
  out += "},\"height\":" + std::to_string(rows.value_or(24));
  out += ",\"timestamp\":" + std::to_string(timestamp_seconds);
  out += ",\"version\":2,\"width\":" + std::to_string(cols.value_or(80));
  out += "}\n";
  return out;
}

std::string cast_event(std::uint64_t elapsed_ms, std::string_view data) {
  std::string out = "[";
  // Example: elapsed_ms 1500 gives [1.5,"o",...] and 2000 gives [2.0,"o",...].
  out += shortest_double(static_cast<double>(elapsed_ms) / 1000.0);
  out += ",\"o\",";
  append_json_string(out, data);
  out += "]\n";
  return out;
}

}  // namespace ombrel::terminal
