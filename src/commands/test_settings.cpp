#include "commands/test_settings.hpp"

#include <filesystem>
#include <utility>
#include <vector>

#include "app/package_key.hpp"
#include "app/updater/update_source.hpp"
#include "base/file_read.hpp"
#include "hosttools/host_monitor.hpp"
#include "terminal/font_cache.hpp"
#include "terminal/font_families.hpp"
#include "terminal/serial_ports.hpp"

namespace ombrel::commands {
namespace {

bool take(std::string_view arg, std::string_view name, std::optional<std::string>& slot) {
  if (!arg.starts_with(name) || arg.size() <= name.size() || arg[name.size()] != '=') return false;
  slot = std::string(arg.substr(name.size() + 1));
  return true;
}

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

}  // namespace

bool read_test_setting(std::string_view arg, TestSettings& settings) {
  return take(arg, "--font-base-url", settings.font_base_url) ||
         take(arg, "--font-ca-file", settings.font_ca_file) ||
         take(arg, "--font-manifest", settings.font_manifest_path) ||
         take(arg, "--font-dirs", settings.font_dirs) ||
         take(arg, "--serial-sysfs-root", settings.serial_sysfs_root) ||
         take(arg, "--package-key", settings.package_key) ||
         take(arg, "--host-monitor", settings.host_monitor) ||
         take(arg, "--update-endpoint", settings.update_endpoint) ||
         take(arg, "--update-ca-file", settings.update_ca_file);
}

Result<void> apply_test_settings(const TestSettings& settings) {
  if (settings.host_monitor && *settings.host_monitor != "off")
    return unexpected(std::string("--host-monitor takes only \"off\""));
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
  terminal::override_font_cache_settings(settings.font_base_url, settings.font_ca_file,
                                         std::move(manifest));
  if (settings.font_dirs) terminal::set_font_folders_for_tests(split_folders(*settings.font_dirs));
  if (settings.serial_sysfs_root) terminal::set_serial_sysfs_root(*settings.serial_sysfs_root);
  if (settings.package_key) app::replace_package_public_key(*settings.package_key);
  if (settings.host_monitor) hosttools::disable_host_monitor();
  if (settings.update_endpoint) app::replace_update_endpoint(*settings.update_endpoint);
  if (settings.update_ca_file) app::set_update_ca_file(*settings.update_ca_file);
  return {};
}

}  // namespace ombrel::commands
