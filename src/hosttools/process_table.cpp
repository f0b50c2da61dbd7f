/*
 * Turns the ps text into ProcessEntry rows and their JSON, and finds the exit-marker line that the
 * kill steps print.
 */
#include "hosttools/process_table.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include "hosttools/text_lines.hpp"

namespace ombrel::hosttools {
namespace {

// The shortest decimal that reads back as the same 32-bit float, so that 0.3 is written as
// 0.3 and not as the nearest double of the float.
Json float_json(float value) {
  // JSON has no number for NaN or infinity, so they become null. A ps field such as "nan" reaches
  // here because from_chars accepts it.
  if (!std::isfinite(value)) return Json(nullptr);
  std::array<char, 64> buffer{};
  // to_chars on a float gives the shortest text that reads back as that float. Reading it as a
  // double keeps that decimal: float 0.3 gives "0.3", then double 0.3, not 0.30000001192092896.
  const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  double wide = 0;
  std::from_chars(buffer.data(), written.ptr, wide);
  return Json(wide);
}

}  // namespace

Json to_json(const ProcessEntry& entry) {
  Json json = Json::object();
  json["pid"] = entry.pid;
  json["user"] = entry.user;
  json["pcpu"] = float_json(entry.pcpu);
  json["pmem"] = float_json(entry.pmem);
  json["etime"] = entry.etime;
  json["comm"] = entry.comm;
  json["args"] = entry.args;
  return json;
}

std::vector<ProcessEntry> parse_ps_output(std::string_view output) {
  std::vector<ProcessEntry> entries;
  for (std::string_view line : reply_lines(output)) {
    line = trimmed(line);
    // Blank lines and a header row starting with PID are skipped.
    if (line.empty() || line.starts_with("PID")) continue;
    const auto words = words_of(line);
    // Six fields are needed, pid through comm. args may be empty, and join_words then yields "".
    // args is rejoined with single spaces, so runs of spaces inside it collapse.
    if (words.size() < 6) continue;
    const auto pid = parse_u32(words[0]);
    const auto pcpu = parse_f32(words[2]);
    const auto pmem = parse_f32(words[3]);
    // A row whose pid, pcpu or pmem does not parse is dropped whole.
    if (!pid || !pcpu || !pmem) continue;
    entries.push_back(ProcessEntry{*pid, std::string(words[1]), *pcpu, *pmem, std::string(words[4]),
                                   std::string(words[5]), join_words(words, 6)});
  }
  return entries;
}

std::optional<std::int32_t> parse_exit_marker(std::string_view output, std::string_view marker) {
  for (std::string_view line : reply_lines(output)) {
    line = trimmed(line);
    if (!line.starts_with(marker)) continue;
    // Only the first line starting with the marker counts. If its number does not parse, nothing
    // is returned, even when a later line would parse.
    return parse_i32(trimmed(line.substr(marker.size())));
  }
  return std::nullopt;
}

}  // namespace ombrel::hosttools
