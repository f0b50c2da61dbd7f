#pragma once

// What the local-file protocol may serve to the page. The page runs plugin code too, so it
// gets only the folders the interface needs (the font cache, the editor's scratch folder)
// and the files the user picked or opened, never the whole disk.

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>

namespace ombrel::app {

class AssetScope {
 public:
  // Admits every file below `dir` (which need not exist yet).
  void allow_directory(const std::filesystem::path& dir);
  // Admits exactly `file`.
  void allow_file(const std::filesystem::path& file);

  // Whether `path` may be served. Symbolic links and ".." are resolved first, so a link
  // inside an admitted folder that points elsewhere is refused.
  bool allows(const std::filesystem::path& path) const { return resolve_allowed(path).has_value(); }
  // The resolved form of `path` when it may be served: what a caller must open, since
  // `path` itself may lead elsewhere by the time it is opened.
  std::optional<std::filesystem::path> resolve_allowed(const std::filesystem::path& path) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::filesystem::path> directories_;
  std::set<std::filesystem::path> files_;
};

// The one scope of the process, created on first use.
AssetScope& asset_scope();

}  // namespace ombrel::app
