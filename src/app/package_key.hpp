#pragma once

// The public key that plugin and update packages are signed for: the Base64 form of a
// minisign public key file's text. It is a build setting (OMBREL_PACKAGE_PUBLIC_KEY); the
// test-only option --package-key replaces it for one run.

#include <optional>
#include <string>
#include <string_view>

namespace ombrel::app {

std::string package_public_key_base64();

// Called once at start-up, before any command runs.
void replace_package_public_key(std::string base64);

}  // namespace ombrel::app
