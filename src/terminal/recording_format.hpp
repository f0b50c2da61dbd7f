#pragma once

// The byte layout of the three recording formats: plain (chunk data as it is),
// timestamped ("[HH:MM:SS.mmm] " + data + " [seq=N]\n") and asciicast version 2 (a header
// line, then one [time, "o", data] line per chunk), with the JSON written by hand so that
// the header's key order and the number forms are exactly ours.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrel::terminal {

// "[HH:MM:SS.mmm] " of a UTC wall-clock time in ms since the epoch.
std::string timestamped_prefix(std::uint64_t wall_ms);
// " [seq=N]\n"
std::string timestamped_suffix(std::uint64_t seq);

// {"env":{...},"height":H,"timestamp":T,"version":2,"width":W}\n; env keys sorted by
// byte, a name given twice keeps its last value.
std::string cast_header(const std::vector<std::pair<std::string, std::string>>& env,
                        std::optional<std::uint16_t> cols, std::optional<std::uint16_t> rows,
                        std::uint64_t timestamp_seconds);
// [seconds,"o","data"]\n with seconds = elapsed_ms / 1000.0 in its shortest form.
std::string cast_event(std::uint64_t elapsed_ms, std::string_view data);

// JSON string escaping: \" \\ \b \f \n \r \t, other control characters as \u00xx.
void append_json_string(std::string& out, std::string_view text);
// The shortest text that reads back to `value`, always with a fraction or an exponent.
std::string shortest_double(double value);

}  // namespace ombrel::terminal
