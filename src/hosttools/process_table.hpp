#pragma once

// Reading the remote `ps` table and the marker lines the kill steps print. Pure text work.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace ombrel::hosttools {

inline constexpr std::string_view kPsCommand =
    "ps -eo pid,user,pcpu,pmem,etime,comm,args --no-headers";

struct ProcessEntry {
  std::uint32_t pid = 0;
  std::string user;
  float pcpu = 0;
  float pmem = 0;
  std::string etime;
  std::string comm;
  std::string args;
  friend bool operator==(const ProcessEntry&, const ProcessEntry&) = default;
};
Json to_json(const ProcessEntry& entry);

// Lines that do not parse are skipped.
std::vector<ProcessEntry> parse_ps_output(std::string_view output);

// The number after `marker` on the first line (trimmed) that starts with it; nothing when no
// line does or that line's rest is not a signed 32-bit number.
std::optional<std::int32_t> parse_exit_marker(std::string_view output, std::string_view marker);

}  // namespace ombrel::hosttools
