#pragma once

// ssh_config_parse: the Host blocks of the user's ~/.ssh/config as import entries. Only a
// handful of keywords are read; Include is not followed, Match blocks are skipped, and the
// file is never written. Malformed content never fails: it is left out or read as null.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "base/json.hpp"

namespace ombrel::connections {

struct SshConfigImportEntry {
  std::string alias;
  std::vector<std::string> aliases;
  std::string host;
  std::optional<std::uint16_t> port;
  std::optional<std::string> username;
  std::optional<std::string> identity_file;
  std::optional<std::string> proxy_jump;
  std::uint32_t line_start = 0;
  std::uint32_t line_end = 0;
};

// The entries of a configuration text, in file order.
std::vector<SshConfigImportEntry> parse_ssh_config_text(std::string_view text);
Json ssh_config_entry_to_json(const SshConfigImportEntry& entry);

// Reads <home>/.ssh/config; a missing file is an empty list.
Result<Json> ssh_config_parse();

}  // namespace ombrel::connections
