/*
 * Parses the test-only command-line options into TestSettings and applies them to the core's
 * process-wide overrides. read_test_setting tries each option name in turn and keeps the text
 * after '='. apply_test_settings checks every value that can fail (the host monitor word, the
 * listing limits, the font manifest) before it changes any global, so a failing call leaves every
 * setting as it was.
 */
#include "commands/test_settings.hpp"

#include <charconv>
#include <filesystem>
#include <utility>
#include <vector>

#include "app/package_key.hpp"
#include "app/updater/update_source.hpp"
#include "base/file_read.hpp"
#include "hosttools/host_monitor.hpp"
#include "sftp/sftp_session.hpp"
#include "terminal/font_cache.hpp"
#include "terminal/font_families.hpp"
#include "terminal/serial_ports.hpp"

namespace ombrel::commands {
namespace {

// Matches only "name=value": "--font-dirs" alone or "--font-dirsx=a" are rejected, while
// "--font-dirs=" stores the empty string. A repeated option overwrites the earlier value.
bool take(std::string_view arg, std::string_view name, std::optional<std::string>& slot) {
  if (!arg.starts_with(name) || arg.size() <= name.size() || arg[name.size()] != '=') return false;
  slot = std::string(arg.substr(name.size() + 1));
  return true;
}

// Splits on ':' and drops empty pieces: "a::b:" gives {a, b}, and the empty text gives none. The
// loop runs while at <= size so that the piece after the last colon is taken; end + 1 then passes
// size and ends it.
std::vector<std::filesystem::path> split_folders(const std::string& text) {
  std::vector<std::filesystem::path> folders;
  std::size_t at = 0;
  while (at <= text.size()) {
    const auto end = std::min(text.find(':', at), text.size());
    if (end > at) folders.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  return folders;
}

// "ENTRIES:BYTES", both above zero.
std::optional<sftp::ListingLimits> parse_listing_limits(const std::string& text) {
  // Only the first colon splits, so "10:20:30" fails, because "20:30" is not all digits.
  const auto colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  const auto number = [](std::string_view digits) -> std::optional<std::uint64_t> {
    std::uint64_t value = 0;
    const auto [end, fault] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Rejects an empty side, a sign, trailing text (from_chars must consume every character), a
    // value beyond 64 bits and zero.
    if (fault != std::errc() || end != digits.data() + digits.size() || value == 0) {
      return std::nullopt;
    }
    return value;
  };
  const std::string_view whole(text);
  const auto entries = number(whole.substr(0, colon));
  const auto bytes = number(whole.substr(colon + 1));
  if (!entries || !bytes) return std::nullopt;
  // The entry count is narrowed to size_t; the byte count stays 64-bit.
  return sftp::ListingLimits{static_cast<std::size_t>(*entries), *bytes};
}

}  // namespace

// Stops at the first option name that matches; for an argument that matches none, settings is left
// unchanged.
bool read_test_setting(std::string_view arg, TestSettings& settings) {
  return take(arg, "--font-base-url", settings.font_base_url) ||
         take(arg, "--font-ca-file", settings.font_ca_file) ||
         take(arg, "--font-manifest", settings.font_manifest_path) ||
         take(arg, "--font-dirs", settings.font_dirs) ||
         take(arg, "--serial-sysfs-root", settings.serial_sysfs_root) ||
         take(arg, "--package-key", settings.package_key) ||
         take(arg, "--host-monitor", settings.host_monitor) ||
         take(arg, "--update-endpoint", settings.update_endpoint) ||
         take(arg, "--update-ca-file", settings.update_ca_file) ||
         take(arg, "--sftp-listing-limits", settings.sftp_listing_limits);
}

Result<void> apply_test_settings(const TestSettings& settings) {
  // Any value other than exactly "off" fails, before anything is applied.
  if (settings.host_monitor && *settings.host_monitor != "off")
    return unexpected(std::string("--host-monitor takes only \"off\""));
  std::optional<sftp::ListingLimits> listing_limits;
  if (settings.sftp_listing_limits) {
    listing_limits = parse_listing_limits(*settings.sftp_listing_limits);
    if (!listing_limits)
      return unexpected(
          std::string("--sftp-listing-limits takes ENTRIES:BYTES, two positive numbers"));
  }
  // The manifest is read and parsed up front, so an unreadable or malformed file fails the call
  // before the font cache is touched.
  std::optional<std::vector<terminal::FontAsset>> manifest;
  if (settings.font_manifest_path) {
    auto text = read_whole_file(*settings.font_manifest_path);
    if (!text)
      return unexpected("cannot read " + *settings.font_manifest_path + ": " +
                        text.error().message());
    auto parsed = terminal::parse_font_manifest(*text);
    if (!parsed) return unexpected(*settings.font_manifest_path + ": " + parsed.error());
    manifest = std::move(*parsed);
  }
  // Called on every call that gets this far, with empty optionals for the options not given.
  terminal::override_font_cache_settings(settings.font_base_url, settings.font_ca_file,
                                         std::move(manifest));
  if (settings.font_dirs) terminal::set_font_folders_for_tests(split_folders(*settings.font_dirs));
  if (settings.serial_sysfs_root) terminal::set_serial_sysfs_root(*settings.serial_sysfs_root);
  if (settings.package_key) app::replace_package_public_key(*settings.package_key);
  // Only "off" reaches here; other values were refused above.
  if (settings.host_monitor) hosttools::disable_host_monitor();
  if (settings.update_endpoint) app::replace_update_endpoint(*settings.update_endpoint);
  if (settings.update_ca_file) app::set_update_ca_file(*settings.update_ca_file);
  if (listing_limits) sftp::set_listing_limits_for_tests(*listing_limits);
  return {};
}

}  // namespace ombrel::commands
