#pragma once

// The values ssh takes from a configuration tree for one host: the first value of each
// keyword among the lines that apply to it, in file order. The lines before a file's first
// Host line apply, so do those under a Host line that applies (an Include among them reads
// its files the same way), never those under a Match line: Match conditions are not
// evaluated here.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "connections/ssh_config_tree.hpp"

namespace ombrel::connections {

struct SshHostValues {
  std::optional<std::string> hostname;
  std::optional<std::string> port;
  std::optional<std::string> user;
  std::optional<std::string> identity_file;
  std::optional<std::string> proxy_jump;
  bool proxy_chosen = false;  // ProxyJump and ProxyCommand exclude each other: the first counts

  void apply(const SshConfigLine& line);
};

bool starts_ssh_config_block(const SshConfigItem& item);

class SshConfigValues {
 public:
  // Indexes every file of the tree once; the tree must outlive this object.
  explicit SshConfigValues(const SshConfigFile& root);

  SshHostValues for_host(std::string_view host) const;
  // The lines under the Host or Match line at `header` in `file` alone, up to the next Host
  // or Match line of that file, with the files its Include lines read.
  SshHostValues for_block(const SshConfigFile& file, std::size_t header) const;

 private:
  // A file's Host blocks found by name: a block whose patterns are plain names is looked up,
  // only those with wildcards or negations are tried one by one, so that a configuration
  // with thousands of hosts is not read thousands of times over.
  struct FileIndex {
    std::size_t first_block = 0;    // items before it apply to every host
    std::vector<std::size_t> ends;  // per item that starts a block: where that block ends
    std::unordered_map<std::string, std::vector<std::size_t>> by_name;  // header indexes
    std::vector<std::size_t> pattern_headers;
  };

  void build_index(const SshConfigFile& file);
  void take_lines(const SshConfigFile& file, std::size_t from, std::size_t to,
                  std::optional<std::string_view> host, SshHostValues& values) const;
  void take_file(const SshConfigFile& file, std::optional<std::string_view> host,
                 SshHostValues& values) const;

  const SshConfigFile& root_;
  std::unordered_map<const SshConfigFile*, FileIndex> files_;
};

}  // namespace ombrel::connections
