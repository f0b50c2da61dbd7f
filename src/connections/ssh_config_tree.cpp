#include "connections/ssh_config_tree.hpp"

#include <algorithm>

#include <glob.h>

#include "base/file_read.hpp"
#include "base/utf8.hpp"

namespace ombrel::connections {
namespace {

// Where an Include argument points: "~" and "~/…" under the home directory, other relative
// paths under ~/.ssh. ("~user/…" is left to glob.)
std::string include_pattern(std::string_view argument, const std::filesystem::path& home) {
  if (argument == "~" || argument.starts_with("~/")) {
    return home.string() + std::string(argument.substr(1));
  }
  if (argument.starts_with('/') || argument.starts_with('~')) return std::string(argument);
  return (home / ".ssh" / argument).string();
}

// The paths a pattern matches, in byte order whatever the locale, as ssh sorts them.
std::vector<std::string> glob_paths(const std::string& pattern) {
  glob_t found{};
  std::vector<std::string> paths;
  if (::glob(pattern.c_str(), GLOB_TILDE | GLOB_NOSORT, nullptr, &found) == 0) {
    paths.assign(found.gl_pathv, found.gl_pathv + found.gl_pathc);
  }
  ::globfree(&found);
  std::sort(paths.begin(), paths.end());
  return paths;
}

class TreeBuilder {
 public:
  TreeBuilder(const std::filesystem::path& home, const SshConfigLimits& limits)
      : home_(home), limits_(limits) {}

  SshConfigFile build_top(const std::filesystem::path& path, std::string_view text) {
    bytes_read_ = text.size();
    return build(path, text, 0);
  }

 private:
  SshConfigFile build(const std::filesystem::path& path, std::string_view text, int depth) {
    SshConfigFile file{.path = path.lexically_normal().string(), .items = {}};
    for (auto& line : read_ssh_config_lines(text)) {
      SshConfigItem item{.line = std::move(line), .included = {}};
      if (item.line.keyword == "include") item.included = follow(item.line.arguments, depth + 1);
      file.items.push_back(std::move(item));
    }
    return file;
  }

  std::vector<SshConfigFile> follow(const std::vector<std::string>& arguments, int depth) {
    std::vector<SshConfigFile> files;
    if (depth > limits_.max_include_depth) return files;
    for (const auto& argument : arguments) {
      if (argument.empty()) continue;
      for (const auto& path : glob_paths(include_pattern(argument, home_))) {
        // Every attempt counts, so that a pattern matching thousands of unreadable paths
        // ends as soon as one matching thousands of files does.
        if (files_tried_ >= limits_.max_files) return files;
        ++files_tried_;
        auto text = read_regular_file(
            path, std::min(limits_.max_file_bytes, limits_.max_total_bytes - bytes_read_));
        if (!text || !is_valid_utf8(*text)) continue;
        bytes_read_ += text->size();
        files.push_back(build(path, *text, depth));
      }
    }
    return files;
  }

  const std::filesystem::path& home_;
  const SshConfigLimits& limits_;
  std::size_t files_tried_ = 1;  // the top file
  std::uint64_t bytes_read_ = 0;
};

}  // namespace

SshConfigFile build_ssh_config_tree(const std::filesystem::path& path, std::string_view text,
                                    const std::filesystem::path& home,
                                    const SshConfigLimits& limits) {
  return TreeBuilder(home, limits).build_top(path, text);
}

}  // namespace ombrel::connections
