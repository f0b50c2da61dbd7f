#pragma once

// Test-only options that point the core at test peers instead of the machine's own: the
// font cache's server, certificate authority and manifest, the font folders, the sysfs
// tree serial_list scans. Both programs accept them only together with --test-commands.

#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.hpp"

namespace ombrel::commands {

struct TestSettings {
  std::optional<std::string> font_base_url;
  std::optional<std::string> font_ca_file;
  std::optional<std::string> font_manifest_path;
  std::optional<std::string> font_dirs;  // folders separated by ':'
  std::optional<std::string> serial_sysfs_root;
  std::optional<std::string> package_key;      // Base64 of a minisign public key file
  std::optional<std::string> host_monitor;     // "off": no host monitor
  std::optional<std::string> update_endpoint;  // the update manifest's address
  std::optional<std::string> update_ca_file;   // PEM authorities the updater trusts
  std::optional<std::string> sftp_listing_limits;  // "ENTRIES:BYTES" of one directory read

  bool any() const {
    return font_base_url || font_ca_file || font_manifest_path || font_dirs || serial_sysfs_root ||
           package_key || host_monitor || update_endpoint || update_ca_file || sftp_listing_limits;
  }
};

// "--font-base-url=URL", "--font-ca-file=PATH", "--font-manifest=PATH",
// "--font-dirs=PATH[:PATH…]", "--serial-sysfs-root=PATH", "--package-key=BASE64" (the key
// plugin and update packages are verified with), "--host-monitor=off",
// "--update-endpoint=URL", "--update-ca-file=PATH", "--sftp-listing-limits=ENTRIES:BYTES";
// false for any other argument.
bool read_test_setting(std::string_view arg, TestSettings& settings);
// Applies them before the core starts; fails when the manifest cannot be read or a value
// does not parse.
Result<void> apply_test_settings(const TestSettings& settings);

}  // namespace ombrel::commands
