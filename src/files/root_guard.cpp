/*
 * Works out what a local removal of a path would act on, resolving links the way the removal
 * would, and refuses paths that come out as "/".
 */
#include "files/root_guard.hpp"

#include <cstdlib>
#include <memory>
#include <string_view>

namespace ombrel::files {
namespace {

std::optional<std::string> real_path(const std::string& path) {
  // With a null buffer, realpath allocates the result, and the unique_ptr frees it; any failure of
  // realpath yields nothing.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

}  // namespace

bool ends_in_directory_spelling(std::string_view path) {
  if (path.ends_with('/')) return true;
  // Without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole path is the last
  // name: "x/.." ends in "..", while "a" does not.
  const std::string_view last = path.substr(path.rfind('/') + 1);
  return last == "." || last == "..";
}

std::optional<std::string> resolve_removal_target(const std::string& path) {
  if (path.empty()) return std::nullopt;
  if (ends_in_directory_spelling(path)) return real_path(path);
  const std::size_t slash = path.rfind('/');
  const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  // The parent is resolved and the last name is appended unresolved: "/tmp/link" becomes the real
  // "/tmp" plus "/link", a bare "name" is resolved against ".", and "/x" gives "/x" since the
  // resolved "/" already ends in a slash.
  const std::string parent = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  auto resolved_parent = real_path(parent);
  if (!resolved_parent) return std::nullopt;
  if (!resolved_parent->ends_with('/')) resolved_parent->push_back('/');
  return *resolved_parent + name;
}

Result<void> refuse_filesystem_root(const std::string& path) {
  if (auto removal = guarded_removal_path(path); !removal) return unexpected(removal.error());
  return {};
}

Result<std::string> guarded_removal_path(const std::string& path) {
  auto resolved = resolve_removal_target(path);
  // An unresolved path is nullopt, which never equals "/", so it passes the guard.
  if (resolved == "/") return unexpected(std::string(kFilesystemRootRefusal));
  // Only directory spellings that resolved are replaced; any other path is walked as given.
  if (resolved && ends_in_directory_spelling(path)) return *resolved;
  return path;
}

}  // namespace ombrel::files
