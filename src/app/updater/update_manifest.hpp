#pragma once

// The update server's manifest and the decision it leads to, without any I/O: the JSON
// text in, the release to offer (or none) out.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/updater/semver.hpp"
#include "base/app_error.hpp"

namespace ombrel::app {

// Tried in this order in a manifest's "platforms".
inline constexpr std::string_view kUpdatePlatformKeys[] = {"linux-x86_64-app", "linux-x86_64"};

struct UpdatePackageRef {
  std::string url;
  std::string signature;  // Base64 of a minisign signature file's text
};

struct UpdateManifest {
  SemVer version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // already "YYYY-MM-DDTHH:MM:SSZ"
  // Present when the manifest names platforms: each key with its package, in file order.
  std::optional<std::vector<std::pair<std::string, UpdatePackageRef>>> platforms;
  std::optional<std::string> url;
  std::optional<std::string> signature;
};

// What update_check offers: the release and where its package is.
struct UpdateRelease {
  SemVer version;
  SemVer current_version;
  std::optional<std::string> pub_date;
  std::optional<std::string> notes;
  UpdatePackageRef package;
};

// Reads the manifest strictly: a member named twice, "version" together with "name", a
// wrong type or a version or date that does not parse make it invalid. Null counts as
// absent for every member but the version.
Result<UpdateManifest> parse_update_manifest(std::string_view json_text);

// The package of this platform is looked up first, so a manifest without one fails even
// when it offers nothing newer. Nothing (no update) unless the manifest's version ranks
// strictly above `current`.
Result<std::optional<UpdateRelease>> select_update(const UpdateManifest& manifest,
                                                   const SemVer& current);

// The endpoint with its placeholders ({{current_version}}, {{target}}, {{arch}},
// {{bundle_type}}, also in their percent-encoded spelling) filled in.
std::string expand_update_endpoint(std::string_view endpoint, const SemVer& current);

}  // namespace ombrel::app
