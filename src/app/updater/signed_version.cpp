/*
 * Finds the single "version:" field among the tab- or blank-separated fields of a signature's
 * comment and parses its value as a release version. Runs of separators produce empty fields,
 * which never match the prefix and are skipped.
 */
#include "app/updater/signed_version.hpp"

#include <algorithm>
#include <optional>
#include <string>

namespace ombrel::app {

Result<SemVer> signed_release_version(std::string_view trusted_comment) {
  std::optional<std::string_view> named;
  std::size_t at = 0;
  while (at < trusted_comment.size()) {
    const std::size_t end =
        std::min(trusted_comment.find_first_of("\t ", at), trusted_comment.size());
    const std::string_view field = trusted_comment.substr(at, end - at);
    at = end + 1;
    if (!field.starts_with(kSignedVersionField)) continue;
    // Two version fields fail even when both name the same version. A bare "version:" gives empty
    // text, which parsing then rejects.
    if (named) {
      return unexpected(std::string("the signature's trusted comment names more than one version"));
    }
    named = field.substr(kSignedVersionField.size());
  }
  if (!named) {
    return unexpected("the signature's trusted comment names no version (a field \"" +
                      std::string(kSignedVersionField) + "<version>\" is required)");
  }
  auto version = parse_release_version(*named);
  if (!version) {
    return unexpected("the signature's trusted comment names an invalid version \"" +
                      std::string(*named) + "\": " + version.error());
  }
  return version;
}

}  // namespace ombrel::app
