/*
 * A stored replacement wins over the build-time key. The mutex guards the optional, and each read
 * returns a copy, so no caller holds a reference into it.
 */
#include "app/package_key.hpp"

#include <mutex>
#include <optional>

namespace ombrel::app {
namespace {

std::mutex replacement_mutex;
std::optional<std::string> replacement;

}  // namespace

std::string package_public_key_base64() {
  std::lock_guard lock(replacement_mutex);
  return replacement ? *replacement : std::string(OMBREL_PACKAGE_PUBLIC_KEY);
}

void replace_package_public_key(std::string base64) {
  std::lock_guard lock(replacement_mutex);
  replacement = std::move(base64);
}

}  // namespace ombrel::app
