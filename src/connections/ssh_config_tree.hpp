#pragma once

// An OpenSSH client configuration with its Include lines followed, as ssh follows them:
// relative paths under ~/.ssh, "~" for the home directory, glob patterns whose matches are
// read in byte order, at most 16 levels deep. A file that cannot be read, or that is not
// UTF-8 text, is left out as if the pattern had not matched it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "connections/ssh_config_syntax.hpp"

namespace ombrel::connections {

struct SshConfigFile;

struct SshConfigItem {
  SshConfigLine line;
  std::vector<SshConfigFile> included;  // an Include line: the files it read, in order
};

struct SshConfigFile {
  std::string path;
  std::vector<SshConfigItem> items;
};

struct SshConfigLimits {
  int max_include_depth = 16;   // ssh's own limit against include loops
  std::size_t max_files = 128;  // files read in all, the top one included
  std::uint64_t max_file_bytes = 1 << 20;
  std::uint64_t max_total_bytes = 4 << 20;  // a file past it is left out like an unreadable one
};

// `text` is the content of the top file at `path`; `home` anchors "~" and relative includes.
SshConfigFile build_ssh_config_tree(const std::filesystem::path& path, std::string_view text,
                                    const std::filesystem::path& home,
                                    const SshConfigLimits& limits = {});

}  // namespace ombrel::connections
