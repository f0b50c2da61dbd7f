#pragma once

// The font cache: fonts the interface may use that are not built in. A manifest names each
// file with its exact size and SHA-256; a download is verified against it and stored as
// <data dir>/fonts/<sha256>/<file>, appearing under that name only by a rename. The folder
// is the whole state: a file is cached when its size and digest match.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/app_handle.hpp"
#include "base/json.hpp"

namespace ombrel::terminal {

struct FontAsset {
  std::string file;
  std::uint64_t bytes = 0;
  std::string sha256;  // 64 lower-case hex digits
};

struct FontCacheSettings {
  std::string base_url;  // https origin; files are at <base>/fonts/<sha256>/<file>
  std::string ca_file;   // empty: the system's certificate authorities
  std::vector<FontAsset> manifest;
};

// The build's settings, read once; a test run may replace them before first use.
const FontCacheSettings& font_cache_settings();
// Reads a manifest: a JSON array of {file, bytes, sha256}.
Result<std::vector<FontAsset>> parse_font_manifest(const std::string& json_text);
void override_font_cache_settings(std::optional<std::string> base_url,
                                  std::optional<std::string> ca_file,
                                  std::optional<std::vector<FontAsset>> manifest);

std::filesystem::path cached_font_path(const std::filesystem::path& cache_dir,
                                       const FontAsset& asset);
bool is_cached_font_valid(const std::filesystem::path& path, const FontAsset& asset);
bool digest_matches(const std::string& bytes, const FontAsset& asset);

asio::awaitable<Result<Json>> font_cache_status(AppHandle& app);
asio::awaitable<Result<std::string>> font_cache_download(AppHandle& app, std::string file);

}  // namespace ombrel::terminal
