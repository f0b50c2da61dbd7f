/*
 * Maps a path to a MIME type by the extension of its last segment, compared without regard to case
 * against a fixed table in a linear scan. A name with no dot or an unknown extension gets
 * "application/octet-stream".
 */
#include "desktop/mime_type.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace ombrel::desktop {

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 30> kTypes{{
      {"html", "text/html"},         {"htm", "text/html"},
      {"js", "text/javascript"},     {"mjs", "text/javascript"},
      {"css", "text/css"},           {"json", "application/json"},
      {"map", "application/json"},   {"wasm", "application/wasm"},
      {"svg", "image/svg+xml"},      {"png", "image/png"},
      {"jpg", "image/jpeg"},         {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},          {"webp", "image/webp"},
      {"ico", "image/x-icon"},       {"bmp", "image/bmp"},
      {"avif", "image/avif"},        {"woff2", "font/woff2"},
      {"woff", "font/woff"},         {"ttf", "font/ttf"},
      {"otf", "font/otf"},           {"txt", "text/plain"},
      {"md", "text/markdown"},       {"pdf", "application/pdf"},
      {"mp3", "audio/mpeg"},         {"wav", "audio/wav"},
      {"ogg", "audio/ogg"},          {"mp4", "video/mp4"},
      {"webm", "video/webm"},        {"csv", "text/csv"},
  }};
  // Only the part after the last slash is examined, so a dot in a directory name, as in
  // "a.b/file", counts as no extension.
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  // The extension is everything after the last dot, so "app.min.js" gives "js" and "notes." gives
  // an empty extension that matches nothing. Lower-casing lets "INDEX.HTML" match "html".
  std::string extension(name.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [ext, type] : kTypes) {
    if (ext == extension) return type;
  }
  return "application/octet-stream";
}

}  // namespace ombrel::desktop
