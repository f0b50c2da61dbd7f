/*
 * Parses systemd's unit and unit-file lists and the SysV listing into ServiceEntry rows, and
 * builds quoted action commands. The unit-file table is looked up by unit name while the unit list
 * is parsed. The SysV parser reads two sources in order: bracketed `service --status-all` lines
 * first, then one tab-separated line per executable init script. Script lines skip names already
 * seen in bracket lines.
 */
#include "hosttools/service_listing.hpp"

#include <algorithm>
#include <array>
#include <set>

#include "hosttools/text_lines.hpp"

namespace ombrel::hosttools {
namespace {

// Glyphs systemctl may print before a unit name. A first word equal to one of them is dropped.
constexpr std::array<std::string_view, 13> kStatusMarks{
    "\u25CF", "\u25CB", "\u25EF", "\u25A0", "\u25A1", "\u2605", "\u2606",
    "\u2713", "\u2717", "\u00D7", "\u2715", "!",      "?"};
// JOB column values. When the fifth word is one of them, the description starts after it.
constexpr std::array<std::string_view, 10> kJobWords{
    "-",           "start",      "stop",          "restart", "reload", "reload-or-restart",
    "try-restart", "try-reload", "verify-active", "isolate"};
constexpr std::array<std::string_view, 4> kEnablementWords{"enabled", "disabled", "static",
                                                           "masked"};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// Drops every ESC "[" ... letter sequence; an ESC without "[" stays.
std::string without_escapes(std::string_view line) {
  // Example: "\x1b[1;31mfailed\x1b[0m" becomes "failed".
  std::string plain;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < line.size() &&
             !((line[end] >= 'A' && line[end] <= 'Z') || (line[end] >= 'a' && line[end] <= 'z'))) {
        ++end;
      }
      // With no letter before the end, the ESC is copied and scanning goes on from the next byte,
      // so the "[..." text stays.
      if (end < line.size()) {
        i = end;
        continue;
      }
    }
    plain += line[i];
  }
  return plain;
}

std::string unit_state(std::string_view active) {
  if (active == "active") return "running";
  if (active == "failed") return "failed";
  if (active == "inactive" || active == "dead") return "stopped";
  // Any other ACTIVE value, such as "activating" or "reloading", maps to "unknown".
  return "unknown";
}

std::string sysv_state(std::string_view mark) {
  if (mark == "+") return "running";
  if (mark == "-") return "stopped";
  return "unknown";
}

}  // namespace

Json to_json(const ServiceEntry& entry) {
  Json json = Json::object();
  json["name"] = entry.name;
  json["description"] = entry.description;
  json["state"] = entry.state;
  json["kind"] = entry.kind;
  json["enabled"] = entry.enabled;
  return json;
}

Enablement parse_unit_files(std::string_view output) {
  Enablement table;
  for (std::string_view line : reply_lines(output)) {
    const auto words = words_of(trimmed(line));
    // The header and short lines are skipped. An unlisted state such as "alias" is stored as
    // "unknown", and for a repeated unit the later line wins.
    if (words.size() < 2 || words[0] == "UNIT") continue;
    table[std::string(words[0])] =
        one_of(kEnablementWords, words[1]) ? std::string(words[1]) : "unknown";
  }
  return table;
}

std::vector<ServiceEntry> parse_unit_listing(std::string_view output,
                                             const Enablement& enablement) {
  std::vector<ServiceEntry> entries;
  for (std::string_view raw : reply_lines(output)) {
    const std::string plain = without_escapes(raw);
    auto words = words_of(trimmed(plain));
    // At least UNIT, LOAD, ACTIVE and SUB are needed.
    if (words.size() < 4) continue;
    if (one_of(kStatusMarks, words[0])) {
      words.erase(words.begin());
      // "● foo.service loaded failed" keeps three words after the glyph is dropped, so that row is
      // skipped.
      if (words.size() == 3) continue;
    }
    if (words[0] == "UNIT") continue;
    std::size_t description_from = 4;
    // "foo.service loaded active running start Foo" has six words with "start" fifth, so the
    // description is "Foo". With only five words, a fifth-word "start" stays as the description.
    if (words.size() >= 6 && one_of(kJobWords, words[4])) description_from = 5;
    const auto enabled = enablement.find(words[0]);
    // The state comes from the ACTIVE column, not SUB.
    entries.push_back(ServiceEntry{std::string(words[0]), join_words(words, description_from),
                                   unit_state(words[2]), "systemd",
                                   enabled == enablement.end() ? "unknown" : enabled->second});
  }
  return entries;
}

std::vector<ServiceEntry> parse_sysv_listing(std::string_view output) {
  std::vector<ServiceEntry> entries;
  std::set<std::string, std::less<>> seen;
  for (std::string_view line : reply_lines(output)) {
    line = trimmed(line);
    if (line.empty()) continue;
    if (line.starts_with('[')) {
      // "[ + ]  ssh" gives mark "+" and name "ssh". A "[" line without "]" falls through to the
      // tab parse.
      if (const std::size_t close = line.find(']', 1); close != std::string_view::npos) {
        const std::string_view mark = trimmed(line.substr(1, close - 1));
        const std::string name(trimmed(line.substr(close + 1)));
        if (name.empty()) continue;
        // Only bracket names enter the set, so two tab lines with the same name are both kept.
        seen.insert(name);
        entries.push_back(ServiceEntry{name, "", sysv_state(mark), "sysv", "unknown"});
        continue;
      }
    }
    const std::size_t first_tab = line.find('\t');
    if (first_tab == std::string_view::npos) continue;
    // The state text is kept as it stands, for example "unknown" from the script loop.
    const std::string_view state = trimmed(line.substr(0, first_tab));
    std::string_view rest = line.substr(first_tab + 1);
    const std::size_t second_tab = rest.find('\t');
    // With no second tab, substr up to npos takes the whole rest as the name.
    const std::string_view name = trimmed(rest.substr(0, second_tab));
    const std::string_view description = second_tab == std::string_view::npos
                                             ? std::string_view()
                                             : trimmed(rest.substr(second_tab + 1));
    if (name.empty() || seen.contains(name)) continue;
    entries.push_back(ServiceEntry{std::string(name), std::string(description), std::string(state),
                                   "sysv", "unknown"});
  }
  return entries;
}

std::string single_quoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      // The quote closes, an escaped quote follows, and the quote reopens: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

std::optional<std::string> invalid_service_name(std::string_view name) {
  if (name.empty() || name.starts_with('-') || name.find('/') != std::string_view::npos) {
    return "invalid service name";
  }
  return std::nullopt;
}

std::string service_action_command(bool systemd, std::string_view name, std::string_view verb) {
  const std::string quoted = single_quoted(name);
  const std::string action(verb);
  // The quoted name is a single argument to systemctl, so a name holding spaces stays one word.
  if (systemd) return "systemctl " + action + " " + quoted + " 2>&1";
  const std::string script = "/etc/init.d/" + quoted + " " + action + " 2>&1";
  // `service` is tried first, and the init.d script runs directly if `service` fails or is absent.
  // The status returned is that of the last command run. A quoted name after the path prefix still
  // forms one word, as in /etc/init.d/'ssh'.
  return "if command -v service >/dev/null 2>&1; then service " + quoted + " " + action +
         " 2>&1 || " + script + "; else " + script + "; fi";
}

}  // namespace ombrel::hosttools
