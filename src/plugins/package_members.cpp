/*
 * Vets tar's two listings one line at a time. check_listed_members reads the first three
 * blank-separated fields of each verbose line for member type, count and size total.
 * check_member_names runs whole-name checks and then per-component checks split at '/'. Each
 * function returns the first problem it meets as its error.
 */
#include "plugins/package_members.hpp"

#include <charconv>
#include <string>
#include <vector>

#include "base/lossy_utf8.hpp"
#include "base/text_lines.hpp"

namespace ombrel::plugins {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The blank-separated fields at the start of a listing line, up to `count` of them.
std::vector<std::string_view> leading_fields(std::string_view line, std::size_t count) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (fields.size() < count) {
    while (at < line.size() && is_blank(line[at])) ++at;
    if (at == line.size()) break;
    const std::size_t begin = at;
    while (at < line.size() && !is_blank(line[at])) ++at;
    fields.push_back(line.substr(begin, at - begin));
  }
  return fields;
}

// U+0000 to U+001F and U+007F to U+009F, read from UTF-8 (C1 controls are two bytes).
bool has_control_character(const std::string& name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x20 || byte == 0x7f) return true;
    // 0xC2 followed by 0x80..0x9F is the UTF-8 form of U+0080..U+009F. A lone 0xC2 at the very end
    // is not flagged.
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
    // For the last component end is npos, and substr clamps the over-long count to the rest of the
    // name. In "a//b", the piece between the two slashes is empty and is rejected.
    const std::string_view part = std::string_view(name).substr(start, end - start);
    if (part.empty()) return unexpected("empty path component in archive: " + name);
    if (part == "..") return unexpected("path traversal in archive: " + name);
    if (part.starts_with("._"))
      return unexpected("AppleDouble metadata member in archive: " + name);
    // Any component whose second character is ':' is rejected, e.g. "c:" or "x:y".
    if (part.size() >= 2 && part[1] == ':')
      return unexpected("drive-letter path in archive: " + name);
    if (end == std::string::npos) return {};
    start = end + 1;
  }
}

}  // namespace

Result<void> check_listed_members(std::string_view long_listing) {
  std::uint64_t members = 0;
  std::uint64_t bytes = 0;
  for (std::string_view line : split_lines(long_listing)) {
    const std::vector<std::string_view> fields = leading_fields(line, 3);
    if (fields.empty()) continue;
    const std::string_view mode = fields[0];
    // mode is never empty, because fields come only from non-blank runs. Links, devices and any
    // other type letter are refused here.
    if (mode.front() != '-' && mode.front() != 'd') {
      return unexpected("unsupported archive member type: " + decode_utf8_lossy(mode));
    }
    if (++members > kMaxPluginPackageMembers) {
      return unexpected("plugin package has more than " + std::to_string(kMaxPluginPackageMembers) +
                        " members");
    }
    std::uint64_t size = 0;
    const std::string_view size_text = fields.size() == 3 ? fields[2] : std::string_view();
    const auto [end, error] =
        std::from_chars(size_text.data(), size_text.data() + size_text.size(), size);
    // In "-rw-r--r-- 0/0 1024 ...", fields[2] is "1024". A line with only two fields leaves
    // size_text empty and fails here, as do signs or trailing characters.
    if (size_text.empty() || error != std::errc() || end != size_text.data() + size_text.size()) {
      return unexpected("archive.list_failed: no member size in the listing line " +
                        decode_utf8_lossy(line));
    }
    // Comparing against the remaining allowance rather than adding first keeps bytes from
    // overflowing. Since bytes never exceeds the limit, the subtraction cannot wrap.
    if (size > kMaxPluginInstalledBytes - bytes) {
      return unexpected("plugin package unpacks to more than " +
                        std::to_string(kMaxPluginInstalledBytes) + " bytes");
    }
    bytes += size;
  }
  return {};
}

Result<void> check_member_names(std::string_view name_listing) {
  for (std::string_view line : split_lines(name_listing)) {
    while (!line.empty() && line.back() == '/') line.remove_suffix(1);
    if (line.empty()) continue;
    // The checks and the error messages both work on the lossy UTF-8 decoding of the line.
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
