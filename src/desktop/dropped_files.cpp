/*
 * Parses a text/uri-list line by line, tolerating CRLF endings and skipping blank lines and '#'
 * comments. It keeps only file: URIs whose host is empty or localhost, matched case-insensitively,
 * and returns their percent-decoded paths in list order.
 */
#include "desktop/dropped_files.hpp"

#include <optional>

namespace ombrel::desktop {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // A '%' needs two characters after it: "%4" at the end or a non-hex digit rejects the whole
    // URI instead of keeping the text as it is.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_value(text[i + 1]);
    const int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

// Only the text side is lowercased, so the prefix must be given in lowercase.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != prefix[i]) return false;
  }
  return true;
}

std::optional<std::string> local_path_of(std::string_view uri) {
  if (!starts_with_ignoring_case(uri, "file:")) return std::nullopt;
  std::string_view rest = uri.substr(5);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    const bool this_machine =
        host.empty() || (host.size() == 9 && starts_with_ignoring_case(host, "localhost"));
    if (!this_machine) return std::nullopt;
    rest.remove_prefix(slash);
  }
  if (!rest.starts_with('/')) return std::nullopt;
  auto path = percent_decoded(rest);
  // A path in which %00 decodes to a NUL byte is left out.
  if (!path || path->find('\0') != std::string::npos) return std::nullopt;
  return path;
}

}  // namespace

std::vector<std::string> dropped_file_paths(std::string_view uri_list) {
  std::vector<std::string> paths;
  while (!uri_list.empty()) {
    const auto end = uri_list.find('\n');
    std::string_view line = uri_list.substr(0, end);
    uri_list = end == std::string_view::npos ? std::string_view{} : uri_list.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.starts_with('#')) continue;
    if (auto path = local_path_of(line)) paths.push_back(std::move(*path));
  }
  return paths;
}

}  // namespace ombrel::desktop
