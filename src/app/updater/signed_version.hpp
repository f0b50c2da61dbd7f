#pragma once

// The release version a package signature vouches for. The package signature alone covers
// only the bytes, so a genuine older package could be offered under a newer manifest
// version; the publisher therefore names the version in the signature's trusted comment,
// which the global signature covers, and the updater installs a package only for the
// version it was signed as. The trusted comment is a list of fields separated by tabs or
// blanks (minisign's own are "timestamp:…" and "file:…"), exactly one of them
// "version:<version>", written as in the manifest:
//   minisign -S -s release.key -m ombrel.tar.gz -t "version:0.9.0"

#include <string_view>

#include "app/updater/semver.hpp"
#include "base/app_error.hpp"

namespace ombrel::app {

inline constexpr std::string_view kSignedVersionField = "version:";

// The version named in a verified trusted comment. Fails when none, or more than one, is
// named, or when it is not a version.
Result<SemVer> signed_release_version(std::string_view trusted_comment);

}  // namespace ombrel::app
