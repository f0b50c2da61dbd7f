/*
 * Asks the configured endpoints in turn for a release manifest, then downloads the offered package
 * into an unnamed scratch file and verifies it before handing back the descriptor. Verification
 * decodes the Base64 key and signature and checks the minisign signature over the file. It then
 * requires the version in the signed trusted comment to equal the manifest's version, so a
 * manifest cannot relabel a validly signed package of another version. Updater::create refuses an
 * empty endpoint list, and configured_updater_settings leaves that list empty when neither the
 * build nor the test option names a server.
 */
#include "app/updater/updater_service.hpp"

#include "app/app_version.hpp"
#include "app/minisign.hpp"
#include "app/package_key.hpp"
#include "app/updater/signed_version.hpp"
#include "app/updater/update_source.hpp"
#include "base/anonymous_file.hpp"
#include "base/base64.hpp"
#include "base/strict_json.hpp"

namespace ombrel::app {
namespace {

// The failure names which input was bad without quoting it.
Result<std::string> decoded_text(const std::string& base64, std::string_view what) {
  auto text = base64_decode(base64);
  if (!text) return unexpected("invalid base64 in the " + std::string(what));
  return std::move(*text);
}

// Stops at the first failing step; the trusted comment is read for its version only after the
// signature over the file has verified.
Result<void> verify_package(const std::string& key_base64, const UpdateRelease& release,
                            int package_fd) {
  auto key_text = decoded_text(key_base64, "public key");
  if (!key_text) return unexpected(std::move(key_text.error()));
  auto key = parse_minisign_public_key(*key_text);
  if (!key) return unexpected(std::move(key.error()));
  auto signature_text = decoded_text(release.package.signature, "signature");
  if (!signature_text) return unexpected(std::move(signature_text.error()));
  auto signature = parse_minisign_signature(*signature_text);
  if (!signature) return unexpected(std::move(signature.error()));
  if (auto verified = verify_minisign_file(*key, *signature, package_fd); !verified)
    return verified;
  auto signed_version = signed_release_version(signature->trusted_comment);
  if (!signed_version) return unexpected(std::move(signed_version.error()));
  // For example, a package signed as 1.4.0 but offered as 1.5.0 is refused here.
  if (compare_semver(*signed_version, release.version) != 0) {
    return unexpected("the package is signed as version " + format_semver(*signed_version) +
                      ", not as the offered " + format_semver(release.version));
  }
  return {};
}

}  // namespace

Result<Updater> Updater::create(UpdaterSettings settings) {
  if (settings.endpoints.empty())
    return unexpected(std::string("Updater does not have any endpoints set."));
  return Updater(std::move(settings));
}

Result<std::optional<UpdateRelease>> Updater::check() const {
  // Holds only the most recent failure; a later usable manifest clears it.
  std::optional<std::string> last_error;
  std::optional<UpdateManifest> manifest;
  for (const std::string& endpoint : settings_.endpoints) {
    auto reply = fetch_update_manifest(settings_.http,
                                       expand_update_endpoint(endpoint, settings_.current_version));
    if (!reply) {
      last_error = std::move(reply.error());
      continue;
    }
    // A 204 from any endpoint ends the check at once with no update, without asking the endpoints
    // after it.
    if (reply->status == 204) return std::optional<UpdateRelease>();
    // Skipped without recording an error, so an earlier fetch failure still decides the result;
    // with none, the generic text below is returned.
    if (reply->status < 200 || reply->status > 299) continue;
    // A body that is not JSON at all ends the check; an unusable manifest lets the next
    // endpoint answer.
    if (auto json = parse_json_strict(reply->body, {.reject_duplicate_keys = false}); !json)
      return unexpected(std::move(json.error()));
    auto parsed = parse_update_manifest(reply->body);
    if (!parsed) {
      last_error = std::move(parsed.error());
      continue;
    }
    manifest = std::move(*parsed);
    last_error.reset();
    break;
  }
  // Example: endpoint A is unreachable and B answers 500, so A's fetch error is returned instead
  // of the generic text.
  if (last_error) return unexpected(std::move(*last_error));
  if (!manifest)
    return unexpected(std::string("Could not fetch a valid release JSON from the remote"));
  // Whether the manifest offers something newer is decided against current_version.
  return select_update(*manifest, settings_.current_version);
}

Result<UniqueFd> Updater::download_verified(const UpdateRelease& release,
                                            const std::filesystem::path& scratch_folder,
                                            const ChunkCallback& on_chunk) const {
  // The package never has a name on disk, so a failed or abandoned download leaves nothing behind
  // in scratch_folder.
  auto package = create_anonymous_file(scratch_folder);
  if (!package) {
    return unexpected("cannot make room for the update package in " + scratch_folder.string() +
                      ": " + package.error().message());
  }
  auto downloaded =
      download_update_package(settings_.http, release.package.url, package->get(), on_chunk);
  if (!downloaded) return unexpected(std::move(downloaded.error()));
  // On a failed check the descriptor is dropped here, taking the unverified file with it; only a
  // verified package leaves this method.
  auto verified = verify_package(settings_.public_key_base64, release, package->get());
  if (!verified) return unexpected(std::move(verified.error()));
  return std::move(*package);
}

UpdaterSettings configured_updater_settings(UpdateHttpLimits limits) {
  UpdaterSettings settings;
  if (std::string endpoint = update_endpoint(); !endpoint.empty())
    settings.endpoints.push_back(std::move(endpoint));
  settings.public_key_base64 = package_public_key_base64();
  // Dereferenced unchecked: kApplicationVersion must parse as semver.
  settings.current_version = *parse_semver(kApplicationVersion);
  settings.http = {.ca_file = update_ca_file(), .limits = limits};
  return settings;
}

}  // namespace ombrel::app
