#include "app/asset_scope.hpp"

namespace ombrel::app {
namespace {

// The absolute, link-free form of `path`; empty when it cannot be resolved (a missing file
// resolves as far as it exists, which still places it under the right folder).
std::filesystem::path resolved(const std::filesystem::path& path) {
  if (!path.is_absolute()) return {};
  std::error_code error;
  auto out = std::filesystem::weakly_canonical(path, error);
  if (error) return {};
  return out;
}

bool is_within(const std::filesystem::path& path, const std::filesystem::path& dir) {
  auto p = path.begin();
  for (auto d = dir.begin(); d != dir.end(); ++d, ++p) {
    if (d->empty() && std::next(d) == dir.end()) break;  // trailing separator
    if (p == path.end() || *p != *d) return false;
  }
  return p != path.end();
}

}  // namespace

void AssetScope::allow_directory(const std::filesystem::path& dir) {
  auto canonical = resolved(dir);
  if (canonical.empty()) return;
  std::lock_guard lock(mutex_);
  directories_.insert(std::move(canonical));
}

void AssetScope::allow_file(const std::filesystem::path& file) {
  auto canonical = resolved(file);
  if (canonical.empty()) return;
  std::lock_guard lock(mutex_);
  files_.insert(std::move(canonical));
}

std::optional<std::filesystem::path> AssetScope::resolve_allowed(const std::filesystem::path& path) const {
  auto canonical = resolved(path);
  if (canonical.empty()) return std::nullopt;
  std::lock_guard lock(mutex_);
  if (files_.contains(canonical)) return canonical;
  for (const auto& dir : directories_) {
    if (is_within(canonical, dir)) return canonical;
  }
  return std::nullopt;
}

AssetScope& asset_scope() {
  static AssetScope scope;
  return scope;
}

}  // namespace ombrel::app
