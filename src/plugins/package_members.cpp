#include "plugins/package_members.hpp"

#include <string>
#include <vector>

#include "base/lossy_utf8.hpp"
#include "base/text_lines.hpp"

namespace ombrel::plugins {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// U+0000 to U+001F and U+007F to U+009F, read from UTF-8 (C1 controls are two bytes).
bool has_control_character(const std::string& name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x20 || byte == 0x7f) return true;
    if (byte == 0xc2 && i + 1 < name.size()) {
      const auto next = static_cast<unsigned char>(name[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return true;
    }
  }
  return false;
}

Result<void> check_components(const std::string& name) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = name.find('/', start);
    const std::string_view part = std::string_view(name).substr(start, end - start);
    if (part.empty()) return unexpected("empty path component in archive: " + name);
    if (part == "..") return unexpected("path traversal in archive: " + name);
    if (part.starts_with("._"))
      return unexpected("AppleDouble metadata member in archive: " + name);
    if (part.size() >= 2 && part[1] == ':')
      return unexpected("drive-letter path in archive: " + name);
    if (end == std::string::npos) return {};
    start = end + 1;
  }
}

}  // namespace

Result<void> check_member_kinds(std::string_view long_listing) {
  for (std::string_view line : split_lines(long_listing)) {
    std::size_t begin = 0;
    while (begin < line.size() && is_blank(line[begin])) ++begin;
    if (begin == line.size()) continue;
    std::size_t end = begin;
    while (end < line.size() && !is_blank(line[end])) ++end;
    const std::string_view mode = line.substr(begin, end - begin);
    if (mode.front() != '-' && mode.front() != 'd') {
      return unexpected("unsupported archive member type: " + decode_utf8_lossy(mode));
    }
  }
  return {};
}

Result<void> check_member_names(std::string_view name_listing) {
  for (std::string_view line : split_lines(name_listing)) {
    while (!line.empty() && line.back() == '/') line.remove_suffix(1);
    if (line.empty()) continue;
    const std::string name = decode_utf8_lossy(line);
    if (name.front() == '/') return unexpected("absolute path in archive: " + name);
    if (name.find('\\') != std::string::npos || has_control_character(name)) {
      return unexpected("unsafe path in archive: " + name);
    }
    if (auto checked = check_components(name); !checked) return checked;
  }
  return {};
}

}  // namespace ombrel::plugins
