#pragma once

// ssh_config_parse: the Host blocks of the user's ~/.ssh/config (and of the files it
// includes) as import entries, each with the values ssh itself would use for that host: the
// first value of each keyword among all the lines that apply to it, in file order, "Host *"
// defaults and included files among them. Match blocks are not evaluated; each is listed as
// an entry that is not imported. The file is never written; malformed content never fails.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/app_error.hpp"
#include "base/json.hpp"
#include "connections/ssh_config_tree.hpp"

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
  // Why the block cannot be imported, when the core knows it: "match" for a Match block.
  std::optional<std::string> skip_reason;
};

// One entry per Host or Match block of the configuration, in file order (an included file's
// blocks where its Include line stands; a file included twice counts once). A block whose
// first pattern names one host gets the values ssh uses for that name; a pattern block, an
// empty Host line and a Match block show only their own lines.
std::vector<SshConfigImportEntry> ssh_config_import_entries(const SshConfigFile& root);
Json ssh_config_entry_to_json(const SshConfigImportEntry& entry);

// Reads <home>/.ssh/config; a missing file is an empty list.
Result<Json> ssh_config_parse();

}  // namespace ombrel::connections
