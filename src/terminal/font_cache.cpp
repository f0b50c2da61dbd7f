#include "terminal/font_cache.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>

#include <asio/experimental/concurrent_channel.hpp>
#include <asio/system_executor.hpp>
#include <asio/use_awaitable.hpp>

#include "base/app_paths.hpp"
#include "base/atomic_file.hpp"
#include "base/digest.hpp"
#include "base/file_read.hpp"
#include "base/lossy_utf8.hpp"
#include "base/uuid.hpp"
#include "terminal/font_cache_config.hpp"
#include "terminal/font_download.hpp"

namespace ombrel::terminal {
namespace {

namespace fs = std::filesystem;

// Lower-case hex, compared by plain equality with the manifest's sha256 text, so a manifest digest
// written in upper case never matches.
std::string hex(const std::string& raw) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(raw.size() * 2);
  for (const unsigned char byte : raw) {
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0xF]);
  }
  return out;
}

std::mutex settings_mutex;
// Filled lazily by settings_locked; every access goes through settings_mutex.
std::optional<FontCacheSettings>& settings_slot() {
  static std::optional<FontCacheSettings> settings;
  return settings;
}

// A parse failure prints the error and aborts the process; there is no fallback manifest.
FontCacheSettings built_in_settings() {
  auto manifest = parse_font_manifest(kBuiltInFontManifest);
  if (!manifest) {
    std::fprintf(stderr, "ombrel: the built-in font manifest is broken: %s\n",
                 manifest.error().c_str());
    std::abort();
  }
  return FontCacheSettings{
      .base_url = kBuiltInFontBaseUrl, .ca_file = {}, .manifest = std::move(*manifest)};
}

FontCacheSettings& settings_locked() {
  if (!settings_slot()) settings_slot() = built_in_settings();
  return *settings_slot();
}

// Returns the first entry with exactly this file name. The pointer is into settings.manifest, so
// font_cache_download copies the asset right away.
const FontAsset* find_asset(const FontCacheSettings& settings, const std::string& file) {
  for (const auto& asset : settings.manifest) {
    if (asset.file == file) return &asset;
  }
  return nullptr;
}

// The process-wide download lock: one token of room, taken by sending and given back by
// receiving. It waits without holding a thread, and belongs to no runtime.
// (Asio 1.22 cannot instantiate a channel of void(error_code) alone, hence the flag.)
using LockChannel = asio::experimental::concurrent_channel<void(asio::error_code, bool)>;
LockChannel& download_lock() {
  // Allocated and never freed, so the channel is still there during static destruction.
  static auto* channel = new LockChannel(asio::system_executor(), 1);
  return *channel;
}

class DownloadLockHeld {
 public:
  DownloadLockHeld() = default;
  DownloadLockHeld(const DownloadLockHeld&) = delete;
  DownloadLockHeld& operator=(const DownloadLockHeld&) = delete;
  // Receives the token that the holder sent, which frees the one slot so that the next waiting
  // async_send can complete.
  ~DownloadLockHeld() {
    download_lock().try_receive([](asio::error_code, bool) {});
  }
};

Result<void> verify_and_store_font(const fs::path& cache_dir, const FontAsset& asset,
                                   const std::string& bytes) {
  // The digest is checked before anything touches the disk, so a bad download leaves the cache as
  // it was.
  if (!digest_matches(bytes, asset))
    return unexpected("font integrity check failed: " + asset.file);
  const fs::path folder = cache_dir / asset.sha256;
  if (auto made = ensure_directory(folder); !made) return unexpected(std::move(made.error()));
  // The temporary file sits in the target folder under a random name before the atomic write puts
  // it in place.
  const fs::path temporary = folder / (".download-" + uuid_v4());
  auto written = write_file_atomically(folder / asset.file, bytes, 0644, temporary);
  if (!written) return unexpected(std::move(written.error().reason));
  return {};
}

}  // namespace

Result<std::vector<FontAsset>> parse_font_manifest(const std::string& json_text) {
  // Parsing without exceptions makes bad text a discarded value, which is not an array, so bad
  // text and non-array text fail the same way.
  const Json parsed = Json::parse(json_text, nullptr, false);
  if (!parsed.is_array()) return unexpected(std::string("a font manifest is a JSON array"));
  std::vector<FontAsset> manifest;
  for (const Json& entry : parsed) {
    if (!entry.is_object() || !entry.contains("file") || !entry["file"].is_string() ||
        !entry.contains("bytes") || !entry["bytes"].is_number_unsigned() ||
        !entry.contains("sha256") || !entry["sha256"].is_string()) {
      return unexpected(std::string("a font manifest entry is {file, bytes, sha256}"));
    }
    manifest.push_back(FontAsset{.file = entry["file"].get<std::string>(),
                                 .bytes = entry["bytes"].get<std::uint64_t>(),
                                 .sha256 = entry["sha256"].get<std::string>()});
  }
  return manifest;
}

const FontCacheSettings& font_cache_settings() {
  std::lock_guard lock(settings_mutex);
  return settings_locked();
}

// Only the parts given are replaced; an empty manifest vector does replace the manifest with an
// empty one.
void override_font_cache_settings(std::optional<std::string> base_url,
                                  std::optional<std::string> ca_file,
                                  std::optional<std::vector<FontAsset>> manifest) {
  std::lock_guard lock(settings_mutex);
  FontCacheSettings& settings = settings_locked();
  if (base_url) settings.base_url = std::move(*base_url);
  if (ca_file) settings.ca_file = std::move(*ca_file);
  if (manifest) settings.manifest = std::move(*manifest);
}

fs::path cached_font_path(const fs::path& cache_dir, const FontAsset& asset) {
  return cache_dir / asset.sha256 / asset.file;
}

bool digest_matches(const std::string& bytes, const FontAsset& asset) {
  // The size is compared first, so bytes of the wrong length are rejected without hashing.
  return bytes.size() == asset.bytes && hex(sha256(bytes)) == asset.sha256;
}

bool is_cached_font_valid(const fs::path& path, const FontAsset& asset) {
  std::error_code error;
  // The size is checked before the file is read, so a file of the wrong size is never loaded; a
  // missing file fails through `error`.
  if (fs::file_size(path, error) != asset.bytes || error) return false;
  auto content = read_whole_file(path);
  return content && digest_matches(*content, asset);
}

asio::awaitable<Result<Json>> font_cache_status(AppHandle& app) {
  if (!app.app_data_dir()) co_return unexpected(app.app_data_dir().error());
  const fs::path cache_dir = *app.app_data_dir() / "fonts";
  // Captures cache_dir by value, because the lambda runs on the blocking pool after this frame has
  // suspended.
  auto collect = [cache_dir] {
    Json cached = Json::array();
    for (const auto& asset : font_cache_settings().manifest) {
      const fs::path path = cached_font_path(cache_dir, asset);
      if (!is_cached_font_valid(path, asset)) continue;
      cached.push_back(Json{{"file", asset.file}, {"path", decode_utf8_lossy(path.native())}});
    }
    return cached;
  };
  Json cached = co_await app.runtime().run_blocking(collect);
  co_return cached;
}

asio::awaitable<Result<std::string>> font_cache_download(AppHandle& app, std::string file) {
  const FontCacheSettings settings = font_cache_settings();
  const FontAsset* found = find_asset(settings, file);
  if (found == nullptr) co_return unexpected("unknown font asset: " + file);
  const FontAsset asset = *found;
  if (!app.app_data_dir()) co_return unexpected(app.app_data_dir().error());
  const fs::path cache_dir = *app.app_data_dir() / "fonts";
  const fs::path path = cached_font_path(cache_dir, asset);

  // Suspends while another download holds the one token. The guard is made straight after, so
  // every co_return below gives the token back.
  co_await download_lock().async_send(asio::error_code{}, true, asio::use_awaitable);
  DownloadLockHeld held;

  auto check = [path, asset] { return is_cached_font_valid(path, asset); };
  const bool valid = co_await app.runtime().run_blocking(check);
  // A download that finished while this one waited is reused rather than fetched again.
  if (valid) co_return decode_utf8_lossy(path.native());

  const std::string url = settings.base_url + "/fonts/" + asset.sha256 + "/" + asset.file;
  auto fetch = [url, ca_file = settings.ca_file, asset] {
    return download_font(url, ca_file, asset);
  };
  Result<std::string> body = co_await app.runtime().run_blocking(fetch);
  if (!body) co_return unexpected(std::move(body.error()));

  // Shared, so the blocking task's lambda holds the body without copying the font bytes.
  auto shared_body = std::make_shared<std::string>(std::move(*body));
  auto store = [cache_dir, asset, shared_body] {
    return verify_and_store_font(cache_dir, asset, *shared_body);
  };
  Result<void> stored = co_await app.runtime().run_blocking(store);
  if (!stored) co_return unexpected(std::move(stored.error()));
  co_return decode_utf8_lossy(path.native());
}

}  // namespace ombrel::terminal
