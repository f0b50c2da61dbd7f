/*
 * Resolves configuration values the way ssh does for a host. SshConfigValues indexes each file of
 * the tree once, recording where each Host or Match block ends, where the first block starts, and
 * which Host lines name plain hosts or hold patterns. for_host walks the root's leading lines and
 * the blocks that apply, in file order, descending into included files where their Include lines
 * stand. SshHostValues::apply keeps the first value seen for each keyword.
 */
#include "connections/ssh_config_values.hpp"

#include <algorithm>

#include "connections/ssh_host_pattern.hpp"

namespace ombrel::connections {
namespace {

// ssh reads ProxyJump from the line's text, not from its words: the first blank-separated
// word after any blanks and "=", quotes kept.
std::string first_raw_word(std::string_view rest) {
  // Example: rest "\"j1,j2\" x" gives "\"j1,j2\"", quotes included.
  const auto start = rest.find_first_not_of(" \t=");
  if (start == std::string_view::npos) return {};
  rest.remove_prefix(start);
  return std::string(rest.substr(0, rest.find_first_of(" \t")));
}

bool names_one_host(const std::vector<std::string>& patterns) {
  // True for an empty list too, so an empty Host line is indexed neither by name nor as a pattern
  // and never applies in for_host.
  return std::none_of(patterns.begin(), patterns.end(),
                      [](const std::string& pattern) { return is_host_pattern(pattern); });
}

}  // namespace

void SshHostValues::apply(const SshConfigLine& line) {
  // ssh refuses a keyword without a value; it sets nothing.
  if (line.arguments.empty() || line.arguments.front().empty()) return;
  const std::string& keyword = line.keyword;
  const std::string& value = line.arguments.front();
  auto take_first = [&](std::optional<std::string>& slot) {
    if (!slot) slot = value;
  };
  if (keyword == "hostname") {
    take_first(hostname);
  } else if (keyword == "port") {
    take_first(port);
  } else if (keyword == "user") {
    take_first(user);
  } else if (keyword == "identityfile") {
    take_first(identity_file);
  } else if (keyword == "proxyjump" || keyword == "proxycommand") {
    // ProxyJump and ProxyCommand share one slot: whichever comes first wins, and a ProxyCommand
    // seen first leaves proxy_jump empty.
    if (proxy_chosen) return;
    proxy_chosen = true;
    if (keyword == "proxyjump") proxy_jump = first_raw_word(line.rest);
  }
}

bool starts_ssh_config_block(const SshConfigItem& item) {
  return item.line.keyword == "host" || item.line.keyword == "match";
}

SshConfigValues::SshConfigValues(const SshConfigFile& root) : root_(root) { build_index(root); }

void SshConfigValues::build_index(const SshConfigFile& file) {
  // Files are keyed by address, so the tree must stay in place while this object is used.
  FileIndex& index = files_[&file];
  const auto& items = file.items;
  // A header's block runs to the next Host or Match line of the same file, or to the file's end;
  // items.size() is the default for both ends and first_block.
  index.ends.assign(items.size(), items.size());
  index.first_block = items.size();
  std::optional<std::size_t> open;
  for (std::size_t i = 0; i < items.size(); ++i) {
    for (const auto& included : items[i].included) build_index(included);
    if (!starts_ssh_config_block(items[i])) continue;
    if (open) index.ends[*open] = i;
    open = i;
    index.first_block = std::min(index.first_block, i);
    // A Match line ends the previous block but is indexed nowhere, so for_host never applies its
    // lines.
    if (items[i].line.keyword != "host") continue;
    const auto& patterns = items[i].line.arguments;
    if (!names_one_host(patterns)) {
      index.pattern_headers.push_back(i);
      continue;
    }
    for (const auto& name : patterns) {
      auto& headers = index.by_name[name];
      // Keeps "Host a a" from listing the same header twice under one name.
      if (headers.empty() || headers.back() != i) headers.push_back(i);
    }
  }
}

SshHostValues SshConfigValues::for_host(std::string_view host) const {
  SshHostValues values;
  take_file(root_, host, values);
  return values;
}

SshHostValues SshConfigValues::for_block(const SshConfigFile& file, std::size_t header) const {
  SshHostValues values;
  // Without a host, an Include inside the block adds only the lines its files hold before their
  // first header.
  take_lines(file, header + 1, files_.at(&file).ends[header], std::nullopt, values);
  return values;
}

void SshConfigValues::take_file(const SshConfigFile& file, std::optional<std::string_view> host,
                                SshHostValues& values) const {
  const FileIndex& index = files_.at(&file);
  take_lines(file, 0, index.first_block, host, values);
  if (!host) return;
  std::vector<std::size_t> headers;
  if (auto found = index.by_name.find(std::string(*host)); found != index.by_name.end()) {
    headers = found->second;
  }
  for (const std::size_t header : index.pattern_headers) {
    if (host_line_applies(*host, file.items[header].line.arguments)) headers.push_back(header);
  }
  // Named and pattern headers are merged back into file order, so the first value in the file
  // wins.
  std::sort(headers.begin(), headers.end());
  for (const std::size_t header : headers) {
    take_lines(file, header + 1, index.ends[header], host, values);
  }
}

void SshConfigValues::take_lines(const SshConfigFile& file, std::size_t from, std::size_t to,
                                 std::optional<std::string_view> host,
                                 SshHostValues& values) const {
  for (std::size_t i = from; i < to; ++i) {
    const SshConfigItem& item = file.items[i];
    if (item.line.keyword != "include") {
      values.apply(item.line);
      continue;
    }
    // Each included file is read from where its Include line stands, its own Host and Match
    // lines ending with it.
    for (const auto& included : item.included) take_file(included, host, values);
  }
}

}  // namespace ombrel::connections
