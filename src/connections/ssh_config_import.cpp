#include "connections/ssh_config_import.hpp"

#include <charconv>

#include "base/ascii_case.hpp"
#include "base/file_read.hpp"
#include "base/user_home.hpp"
#include "base/utf8.hpp"

namespace ombrel::connections {
namespace {

constexpr std::string_view kBlanks = " \t\r\n\f\v";

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::string unquote_config_value(std::string_view value) {
  value = trim(value);
  if (value.size() > 1 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

// Host patterns: split at white space, double quotes group (and are dropped), a closing
// quote ends the pattern at once, an unclosed one runs to the end.
std::vector<std::string> split_host_patterns(std::string_view value) {
  std::vector<std::string> patterns;
  std::string current;
  bool quoted = false;
  auto finish = [&] {
    if (!current.empty()) patterns.push_back(std::move(current));
    current.clear();
  };
  for (const char c : value) {
    if (quoted) {
      if (c == '"') {
        quoted = false;
        finish();
      } else {
        current.push_back(c);
      }
    } else if (c == '"') {
      quoted = true;
    } else if (kBlanks.find(c) != std::string_view::npos) {
      finish();
    } else {
      current.push_back(c);
    }
  }
  finish();
  return patterns;
}

std::optional<std::uint16_t> parse_config_port(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint16_t port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return port;
}

struct Block {
  std::vector<std::string> patterns;
  std::optional<std::string> hostname;
  std::optional<std::string> port_text;
  std::optional<std::string> user;
  std::optional<std::string> identity_file;
  std::optional<std::string> proxy_jump;
  std::uint32_t first_line = 0;
  std::uint32_t last_line = 0;
};

SshConfigImportEntry finish_entry(Block block) {
  SshConfigImportEntry entry;
  entry.alias = block.patterns.empty() ? "unnamed" : block.patterns.front();
  entry.host = block.hostname.value_or(entry.alias);
  entry.aliases = std::move(block.patterns);
  if (block.port_text) entry.port = parse_config_port(*block.port_text);
  entry.username = std::move(block.user);
  entry.identity_file = std::move(block.identity_file);
  entry.proxy_jump = std::move(block.proxy_jump);
  entry.line_start = block.first_line;
  entry.line_end = block.last_line == 0 ? block.first_line : block.last_line;
  return entry;
}

class ConfigReader {
 public:
  void apply(std::string_view logical_line, std::uint32_t number) {
    const auto blank = logical_line.find_first_of(kBlanks);
    const std::string_view keyword = logical_line.substr(0, blank);
    const std::string_view value =
        blank == std::string_view::npos ? std::string_view() : trim(logical_line.substr(blank));
    if (equals_ignoring_ascii_case(keyword, "host")) {
      finish_block();
      in_match_ = false;
      block_.emplace();
      block_->patterns = split_host_patterns(value);
      block_->first_line = number;
      return;
    }
    if (equals_ignoring_ascii_case(keyword, "match")) {
      finish_block();
      in_match_ = true;
      return;
    }
    if (in_match_ || !block_) return;
    if (equals_ignoring_ascii_case(keyword, "hostname")) {
      block_->hostname = unquote_config_value(value);
    } else if (equals_ignoring_ascii_case(keyword, "port")) {
      block_->port_text = std::string(value);
    } else if (equals_ignoring_ascii_case(keyword, "user")) {
      block_->user = unquote_config_value(value);
    } else if (equals_ignoring_ascii_case(keyword, "identityfile")) {
      if (!block_->identity_file) block_->identity_file = unquote_config_value(value);
    } else if (equals_ignoring_ascii_case(keyword, "proxyjump")) {
      if (!block_->proxy_jump) block_->proxy_jump = unquote_config_value(value);
    }
    block_->last_line = number;
  }

  std::vector<SshConfigImportEntry> finish() {
    finish_block();
    return std::move(entries_);
  }

 private:
  void finish_block() {
    if (block_) entries_.push_back(finish_entry(std::move(*block_)));
    block_.reset();
  }

  std::optional<Block> block_;
  bool in_match_ = false;
  std::vector<SshConfigImportEntry> entries_;
};

}  // namespace

std::vector<SshConfigImportEntry> parse_ssh_config_text(std::string_view text) {
  ConfigReader reader;
  std::optional<std::string> pending;
  std::uint32_t number = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto end = text.find('\n', at);
    std::string_view line =
        text.substr(at, end == std::string_view::npos ? text.size() - at : end - at);
    at = end == std::string_view::npos ? text.size() : end + 1;
    ++number;
    if (const auto hash = line.find('#'); hash != std::string_view::npos)
      line = line.substr(0, hash);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!pending) {
      if (trim(line).empty()) continue;
      if (line.ends_with('\\')) {
        pending = std::string(trim(line.substr(0, line.size() - 1)));
        continue;
      }
      reader.apply(trim(line), number);
      continue;
    }
    const auto backslash = line.find('\\');
    *pending += ' ';
    *pending += trim(line.substr(0, backslash));
    if (backslash != std::string_view::npos) continue;
    const std::string logical(trim(*pending));
    pending.reset();
    if (!logical.empty()) reader.apply(logical, number);
  }
  return reader.finish();
}

Json ssh_config_entry_to_json(const SshConfigImportEntry& entry) {
  auto optional_text = [](const std::optional<std::string>& value) {
    return value ? Json(*value) : Json(nullptr);
  };
  Json out = Json::object();
  out["alias"] = entry.alias;
  out["aliases"] = entry.aliases;
  out["host"] = entry.host;
  out["port"] = entry.port ? Json(*entry.port) : Json(nullptr);
  out["username"] = optional_text(entry.username);
  out["identityFile"] = optional_text(entry.identity_file);
  out["proxyJump"] = optional_text(entry.proxy_jump);
  out["lineStart"] = entry.line_start;
  out["lineEnd"] = entry.line_end;
  return out;
}

Result<Json> ssh_config_parse() {
  auto home = user_home_directory();
  if (!home)
    return unexpected(
        std::string("ssh_config.home_unavailable: cannot locate user home directory"));
  auto content = read_whole_file(*home / ".ssh" / "config");
  if (!content) {
    if (content.error() == std::errc::no_such_file_or_directory) return Json::array();
    return unexpected("ssh_config.read_failed: " + content.error().message());
  }
  if (!is_valid_utf8(*content)) {
    return unexpected(std::string("ssh_config.read_failed: stream did not contain valid UTF-8"));
  }
  Json entries = Json::array();
  for (const auto& entry : parse_ssh_config_text(*content)) {
    entries.push_back(ssh_config_entry_to_json(entry));
  }
  return entries;
}

}  // namespace ombrel::connections
