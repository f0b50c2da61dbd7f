#pragma once

// Reading the cron listing: the user's crontab, /etc/crontab and /etc/cron.d, each after its
// marker line, into entries and the user crontab's raw lines. Pure text work.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace ombrel::hosttools {

extern const std::string_view kCronListScript;

struct CronEntry {
  std::string id;
  std::string source;  // "user", "system" or "cronD"
  std::optional<std::string> sourceFile;
  std::optional<std::uint32_t> lineIndex;
  std::optional<std::string> user;
  std::string schedule;
  std::string command;
  bool enabled = true;
  friend bool operator==(const CronEntry&, const CronEntry&) = default;
};
Json to_json(const CronEntry& entry);

struct CronListResult {
  bool available = false;
  std::vector<CronEntry> entries;
  std::vector<std::string> userRawLines;
};
// {"probe": {"available", "detail"}, "entries", "userRawLines"}.
Json to_json(const CronListResult& result);

CronListResult parse_cron_listing(std::string_view output);

struct ParsedCronLine {
  std::string schedule;
  std::string user;  // empty when the source has no user column
  std::string command;
  bool enabled = true;
  friend bool operator==(const ParsedCronLine&, const ParsedCronLine&) = default;
};

std::optional<ParsedCronLine> parse_cron_line(std::string_view line, bool has_user_column);
bool is_cron_value(std::string_view text);

}  // namespace ombrel::hosttools
