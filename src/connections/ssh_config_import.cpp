/*
 * Turns the user's ssh configuration into import entries. ssh_config_parse reads the top file, and
 * build_ssh_config_tree follows its includes. BlockCollector lists every Host and Match header of
 * the tree in reading order, with the last line under each. EntryMaker turns each block into an
 * entry, asking SshConfigValues either for the full values ssh would use for a single host name or
 * only for the block's own lines. The entries are then rendered as JSON with absent values as
 * null.
 */
#include "connections/ssh_config_import.hpp"

#include <charconv>
#include <set>
#include <unordered_map>

#include "base/file_read.hpp"
#include "base/user_home.hpp"
#include "base/utf8.hpp"
#include "connections/ssh_config_values.hpp"
#include "connections/ssh_host_pattern.hpp"

namespace ombrel::connections {
namespace {

std::optional<std::uint16_t> parse_config_port(std::string_view text) {
  // One leading plus sign is accepted; from_chars then rejects trailing text and values above
  // 65535, so "+22" gives 22 while "22x" and "70000" give no port.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint16_t port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return port;
}

struct Block {
  // Points into the tree passed to collect, which must outlive the blocks.
  const SshConfigFile* file = nullptr;
  std::size_t header = 0;  // index of the Host or Match line in the file's items
  std::uint32_t last_line = 0;
};

// Every Host and Match line of the tree, in order, with the last keyword line under it in
// its own file.
class BlockCollector {
 public:
  std::vector<Block> collect(const SshConfigFile& root) {
    visit(root);
    return std::move(blocks_);
  }

 private:
  void visit(const SshConfigFile& file) {
    // Files are recognised by path, so a file included twice contributes its blocks only once.
    if (!seen_files_.insert(file.path).second) return;
    std::optional<std::size_t> open;
    for (std::size_t i = 0; i < file.items.size(); ++i) {
      const SshConfigItem& item = file.items[i];
      if (starts_ssh_config_block(item)) {
        open = blocks_.size();
        blocks_.push_back(Block{.file = &file, .header = i, .last_line = 0});
        continue;
      }
      // Every non-header line, Include lines among them, extends the open block. Lines before the
      // first header belong to none, and lines after an Include still extend the block that was
      // open in this file.
      if (open) blocks_[*open].last_line = item.line.number;
      for (const auto& included : item.included) visit(included);
    }
  }

  std::set<std::string> seen_files_;
  std::vector<Block> blocks_;
};

std::vector<std::string> host_patterns(const SshConfigItem& header) {
  std::vector<std::string> patterns;
  for (const auto& word : header.line.arguments) {
    // An empty word, as from a quoted empty pattern, is not kept as a pattern.
    if (!word.empty()) patterns.push_back(word);
  }
  return patterns;
}

class EntryMaker {
 public:
  explicit EntryMaker(const SshConfigFile& root) : values_(root) {}

  SshConfigImportEntry make(const Block& block) {
    const SshConfigItem& header = block.file->items[block.header];
    const bool match_block = header.line.keyword == "match";
    SshConfigImportEntry entry;
    if (match_block) {
      entry.alias = header.line.rest.empty() ? "Match" : "Match " + header.line.rest;
      entry.skip_reason = "match";
    } else {
      entry.aliases = host_patterns(header);
      entry.alias = entry.aliases.empty() ? "unnamed" : entry.aliases.front();
    }
    // Only the first pattern is tested: "Host web *.lan" takes ssh's full values for web, while
    // "Host *.lan" shows only its own lines.
    const bool names_one_host =
        !match_block && !entry.aliases.empty() && !is_host_pattern(entry.alias);
    SshHostValues values =
        names_one_host ? values_for(entry.alias) : values_.for_block(*block.file, block.header);
    entry.host = values.hostname.value_or(entry.alias);
    if (values.port) entry.port = parse_config_port(*values.port);
    entry.username = std::move(values.user);
    entry.identity_file = std::move(values.identity_file);
    entry.proxy_jump = std::move(values.proxy_jump);
    entry.line_start = header.line.number;
    // last_line stays 0 when no line follows the header, so the entry then spans the header line
    // alone.
    entry.line_end = block.last_line == 0 ? header.line.number : block.last_line;
    return entry;
  }

 private:
  SshHostValues values_for(const std::string& host) {
    // Values are cached per host name, since several blocks may name the same host.
    if (auto found = by_host_.find(host); found != by_host_.end()) return found->second;
    return by_host_.emplace(host, values_.for_host(host)).first->second;
  }

  SshConfigValues values_;
  std::unordered_map<std::string, SshHostValues> by_host_;
};

}  // namespace

std::vector<SshConfigImportEntry> ssh_config_import_entries(const SshConfigFile& root) {
  EntryMaker maker(root);
  std::vector<SshConfigImportEntry> entries;
  for (const auto& block : BlockCollector().collect(root)) entries.push_back(maker.make(block));
  return entries;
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
  if (entry.skip_reason) out["skipReason"] = *entry.skip_reason;
  return out;
}

Result<Json> ssh_config_parse() {
  auto home = user_home_directory();
  if (!home)
    return unexpected(
        std::string("ssh_config.home_unavailable: cannot locate user home directory"));
  const SshConfigLimits limits;
  const auto path = *home / ".ssh" / "config";
  auto content = read_regular_file(path, limits.max_file_bytes);
  if (!content) {
    const std::error_code& error = content.error().error;
    if (error == std::errc::no_such_file_or_directory) return Json::array();
    return unexpected("ssh_config.read_failed: " + error.message());
  }
  // Invalid UTF-8 in the top file fails the parse, while an included file with it is only left out
  // of the tree.
  if (!is_valid_utf8(*content)) {
    return unexpected(std::string("ssh_config.read_failed: stream did not contain valid UTF-8"));
  }
  Json entries = Json::array();
  for (const auto& entry :
       ssh_config_import_entries(build_ssh_config_tree(path, *content, *home, limits))) {
    entries.push_back(ssh_config_entry_to_json(entry));
  }
  return entries;
}

}  // namespace ombrel::connections
