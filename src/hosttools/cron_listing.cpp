/*
 * Parses the output of kCronListScript, which prints a probe marker and then one marker before the
 * user's crontab, before /etc/crontab, and before each regular file in /etc/cron.d.
 * parse_cron_listing walks the lines and switches section at each marker. It passes the other
 * lines to parse_cron_line, with a user column only for the system and cron.d sections. Entries
 * get ids from their source and a per-source counter, and user lines are also kept raw.
 * parse_cron_line reads a leading "#" as a disabled entry and skips environment assignments. It
 * then checks either an @ schedule or five time fields.
 */
#include "hosttools/cron_listing.hpp"

#include <algorithm>
#include <array>
#include <map>

#include "hosttools/text_lines.hpp"

namespace ombrel::hosttools {
namespace {

constexpr std::string_view kProbeOk = "__CRON_PROBE_OK__";
constexpr std::string_view kProbeMissing = "__CRON_PROBE_MISSING__";
constexpr std::string_view kSectionUser = "__CRON_SECTION_USER__";
constexpr std::string_view kSectionSystem = "__CRON_SECTION_SYSTEM__";
constexpr std::string_view kSectionCronD = "__CRON_SECTION_CROND__:";
constexpr std::string_view kSectionEnd = "__CRON_SECTION_END__";

// Compared with the lowered first word, so "@Daily" matches "@daily".
constexpr std::array<std::string_view, 8> kSpecialSchedules{
    "@reboot", "@yearly", "@annually", "@monthly", "@weekly", "@daily", "@midnight", "@hourly"};
// Month and weekday names, matched by is_cron_value after uppercasing, so "mon" and "Jan" are
// accepted.
constexpr std::array<std::string_view, 19> kCronNames{
    "JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT",
    "NOV", "DEC", "SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), is_ascii_digit);
}

// NAME, blanks or tabs, "=": an environment assignment.
bool is_assignment(std::string_view text) {
  // Example: "PATH = /bin" passes (name, blanks, then "="), while "5 * * * *" fails at its first
  // character.
  if (text.empty() || !(is_ascii_letter(text[0]) || text[0] == '_')) return false;
  std::size_t at = 1;
  while (at < text.size() &&
         (is_ascii_letter(text[at]) || is_ascii_digit(text[at]) || text[at] == '_')) {
    ++at;
  }
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  return at < text.size() && text[at] == '=';
}

// An element is "*", a value, or a range "a-b", optionally followed by "/step" made of digits.
// Example: "1-5/2" gives step "2" and base "1-5", and both ends are values.
bool is_valid_element(std::string_view element) {
  std::string_view base = element;
  if (const std::size_t slash = element.find('/'); slash != std::string_view::npos) {
    if (!all_digits(element.substr(slash + 1))) return false;
    base = element.substr(0, slash);
  }
  if (base == "*") return true;
  if (const std::size_t dash = base.find('-'); dash != std::string_view::npos) {
    return is_cron_value(base.substr(0, dash)) && is_cron_value(base.substr(dash + 1));
  }
  return is_cron_value(base);
}

// Splits on commas and checks each element. An empty element, as in "1,,2" or "1,", fails because
// is_cron_value rejects empty text.
bool is_valid_time_field(std::string_view field) {
  for (;;) {
    const std::size_t comma = field.find(',');
    if (!is_valid_element(field.substr(0, comma))) return false;
    if (comma == std::string_view::npos) return true;
    field.remove_prefix(comma + 1);
  }
}

enum class Section { kNone, kUser, kSystem, kCronD };

}  // namespace

// Every marker is printed on its own line, and crontab and file reads drop their stderr, so an
// unreadable source yields only its marker. Without crontab, the script prints the missing marker
// and exits 0, so no sections follow.
const std::string_view kCronListScript =
    "if ! command -v crontab >/dev/null 2>&1; then\n"
    "  printf '%s\\n' '__CRON_PROBE_MISSING__'\n"
    "  exit 0\n"
    "fi\n"
    "printf '%s\\n' '__CRON_PROBE_OK__'\n"
    "printf '%s\\n' '__CRON_SECTION_USER__'\n"
    "crontab -l 2>/dev/null\n"
    "printf '%s\\n' '__CRON_SECTION_SYSTEM__'\n"
    "cat /etc/crontab 2>/dev/null\n"
    "for f in /etc/cron.d/*; do\n"
    "  [ -f \"$f\" ] || continue\n"
    "  printf '%s\\n' \"__CRON_SECTION_CROND__:$f\"\n"
    "  cat \"$f\" 2>/dev/null\n"
    "done\n"
    "printf '%s\\n' '__CRON_SECTION_END__'\n";

Json to_json(const CronEntry& entry) {
  Json json = Json::object();
  json["id"] = entry.id;
  json["source"] = entry.source;
  json["sourceFile"] = entry.sourceFile ? Json(*entry.sourceFile) : Json(nullptr);
  json["lineIndex"] = entry.lineIndex ? Json(*entry.lineIndex) : Json(nullptr);
  json["user"] = entry.user ? Json(*entry.user) : Json(nullptr);
  json["schedule"] = entry.schedule;
  json["command"] = entry.command;
  json["enabled"] = entry.enabled;
  return json;
}

Json to_json(const CronListResult& result) {
  Json probe = Json::object();
  probe["available"] = result.available;
  probe["detail"] = result.available ? "command -v crontab \u2192 found"
                                     : "command -v crontab \u2192 not found; cron unavailable";
  Json entries = Json::array();
  for (const CronEntry& entry : result.entries) entries.push_back(to_json(entry));
  Json json = Json::object();
  json["probe"] = std::move(probe);
  json["entries"] = std::move(entries);
  json["userRawLines"] = result.userRawLines;
  return json;
}

// Markers are matched on trimmed lines, while crontab text reaches the line parser with only
// trailing carriage returns removed.
CronListResult parse_cron_listing(std::string_view output) {
  CronListResult result;
  Section section = Section::kNone;
  std::string file;
  std::size_t system_count = 0;
  std::map<std::string, std::size_t, std::less<>> cron_d_counts;
  for (std::string_view raw : reply_lines(output)) {
    while (raw.ends_with('\r')) raw.remove_suffix(1);
    const std::string_view test = trimmed(raw);
    // A crontab line that equals a marker switches the section like the script's own line.
    if (test == kProbeOk) {
      result.available = true;
    } else if (test == kProbeMissing) {
      result.available = false;
    } else if (test == kSectionUser) {
      section = Section::kUser;
    } else if (test == kSectionSystem) {
      section = Section::kSystem;
    } else if (test == kSectionEnd) {
      section = Section::kNone;
    } else if (test.starts_with(kSectionCronD)) {
      section = Section::kCronD;
      file = std::string(test.substr(kSectionCronD.size()));
    } else if (section == Section::kUser) {
      // The index counts every raw user line, blanks and comments included, so lineIndex and the
      // "user:N" id point into userRawLines. Example: a blank line followed by a job gives the job
      // id "user:1".
      const auto index = static_cast<std::uint32_t>(result.userRawLines.size());
      result.userRawLines.emplace_back(raw);
      if (auto parsed = parse_cron_line(raw, false)) {
        result.entries.push_back(CronEntry{"user:" + std::to_string(index), "user", std::nullopt,
                                           index, std::nullopt, std::move(parsed->schedule),
                                           std::move(parsed->command), parsed->enabled});
      }
    } else if (section == Section::kSystem) {
      // System ids count only parsed entries, unlike user ids.
      if (auto parsed = parse_cron_line(raw, true)) {
        result.entries.push_back(CronEntry{"system:" + std::to_string(system_count++), "system",
                                           std::nullopt, std::nullopt, std::move(parsed->user),
                                           std::move(parsed->schedule), std::move(parsed->command),
                                           parsed->enabled});
      }
    } else if (section == Section::kCronD) {
      if (auto parsed = parse_cron_line(raw, true)) {
        // Each cron.d file numbers its entries from 0, giving ids such as "cronD:<path>:0" and
        // "cronD:<path>:1" per file.
        const std::size_t index = cron_d_counts[file]++;
        result.entries.push_back(CronEntry{"cronD:" + file + ":" + std::to_string(index), "cronD",
                                           file, std::nullopt, std::move(parsed->user),
                                           std::move(parsed->schedule), std::move(parsed->command),
                                           parsed->enabled});
      }
    }
  }
  return result;
}

// A commented line is still parsed, as a disabled entry: "# 0 5 * * * job" gives enabled false. A
// bare "#", or a comment that is not a valid schedule, yields nothing.
std::optional<ParsedCronLine> parse_cron_line(std::string_view line, bool has_user_column) {
  std::string_view text = trimmed(line);
  if (text.empty()) return std::nullopt;
  bool enabled = true;
  if (text.starts_with('#')) {
    text = trimmed(text.substr(1));
    if (text.empty()) return std::nullopt;
    enabled = false;
  }
  if (is_assignment(text)) return std::nullopt;
  const auto words = words_of(text);
  ParsedCronLine parsed;
  parsed.enabled = enabled;
  // An @ schedule is one word. The user, when present, is the second word, and the command
  // follows. Example: "@reboot root /bin/x" with a user column gives user "root" and command
  // "/bin/x".
  if (words[0].starts_with('@')) {
    const std::string lower = ascii_lower(words[0]);
    if (std::find(kSpecialSchedules.begin(), kSpecialSchedules.end(), lower) ==
        kSpecialSchedules.end()) {
      return std::nullopt;
    }
    const std::size_t command_from = has_user_column ? 2 : 1;
    // At least one command word is required.
    if (words.size() < command_from + 1) return std::nullopt;
    parsed.schedule = std::string(words[0]);
    if (has_user_column) parsed.user = std::string(words[1]);
    parsed.command = join_words(words, command_from);
    return parsed;
  }
  const std::size_t command_from = has_user_column ? 6 : 5;
  if (words.size() < command_from + 1) return std::nullopt;
  for (std::size_t i = 0; i < 5; ++i) {
    if (!is_valid_time_field(words[i])) return std::nullopt;
  }
  parsed.schedule = join_words(std::vector<std::string_view>(words.begin(), words.begin() + 5), 0);
  if (has_user_column) parsed.user = std::string(words[5]);
  parsed.command = join_words(words, command_from);
  return parsed;
}

// Accepts "*", any string of digits, or a month or weekday name in any case; empty text is never a
// value.
bool is_cron_value(std::string_view text) {
  if (text.empty()) return false;
  if (text == "*" || all_digits(text)) return true;
  const std::string upper = ascii_upper(text);
  return std::find(kCronNames.begin(), kCronNames.end(), upper) != kCronNames.end();
}

}  // namespace ombrel::hosttools
