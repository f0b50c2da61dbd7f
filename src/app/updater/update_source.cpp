/*
 * Keeps the update endpoint and CA-file settings behind one mutex, so setters at start-up and
 * readers on other threads see whole values, and every reader gets its own copy.
 */
#include "app/updater/update_source.hpp"

#include <mutex>
#include <optional>

namespace ombrel::app {
namespace {

std::mutex source_mutex;
std::optional<std::string> endpoint_replacement;
std::string extra_ca_file;

}  // namespace

std::string update_endpoint() {
  std::lock_guard lock(source_mutex);
  // Once set, a replacement wins over the build's endpoint, even when it is an empty text.
  return endpoint_replacement ? *endpoint_replacement : std::string(OMBREL_UPDATE_ENDPOINT);
}

std::string update_ca_file() {
  std::lock_guard lock(source_mutex);
  return extra_ca_file;
}

void replace_update_endpoint(std::string url) {
  std::lock_guard lock(source_mutex);
  endpoint_replacement = std::move(url);
}

void set_update_ca_file(std::string path) {
  std::lock_guard lock(source_mutex);
  extra_ca_file = std::move(path);
}

}  // namespace ombrel::app
