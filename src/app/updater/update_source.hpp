#pragma once

// Where updates come from: the update server's manifest address, a build setting
// (OMBREL_UPDATE_ENDPOINT, empty in builds that are not releases), and the certificate
// authorities the requests trust. The test-only options --update-endpoint and
// --update-ca-file replace them for one run; the key packages are verified with is the
// package key (app/package_key.hpp).

#include <string>

namespace ombrel::app {

// Empty when the build names no update server.
std::string update_endpoint();
// A PEM file of the authorities to trust instead of the system's, or empty.
std::string update_ca_file();

// Called once at start-up, before any command runs.
void replace_update_endpoint(std::string url);
void set_update_ca_file(std::string path);

}  // namespace ombrel::app
