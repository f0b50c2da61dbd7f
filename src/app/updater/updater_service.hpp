#pragma once

// The updater: asks the update server whether a newer release exists, and fetches and
// verifies its package. Blocking; run on the blocking pool.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/updater/semver.hpp"
#include "app/updater/update_http.hpp"
#include "app/updater/update_manifest.hpp"
#include "base/app_error.hpp"
#include "base/unique_fd.hpp"

namespace ombrel::app {

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // tried in order
  std::string public_key_base64;       // Base64 of a minisign public key file's text
  SemVer current_version;
  UpdateHttpClient http;
};

class Updater {
 public:
  // Fails with "Updater does not have any endpoints set." when there is no endpoint.
  static Result<Updater> create(UpdaterSettings settings);

  // Nothing when there is no update (also on status 204).
  Result<std::optional<UpdateRelease>> check() const;

  // The package, in an unnamed file in `scratch_folder`, once its signature verified with
  // the public key and its trusted comment named the release's version (signed_version.hpp).
  Result<UniqueFd> download_verified(const UpdateRelease& release,
                                     const std::filesystem::path& scratch_folder,
                                     const ChunkCallback& on_chunk) const;

 private:
  explicit Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}
  UpdaterSettings settings_;
};

// The settings of this build (with the test options applied) and the given limits.
UpdaterSettings configured_updater_settings(UpdateHttpLimits limits);

}  // namespace ombrel::app
