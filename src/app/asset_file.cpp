/*
 * Opens an asset by walking its resolved absolute path from the root with openat, one name at a
 * time and refusing a link at every step, so nothing swapped in after the check can redirect the
 * open. open_asset_file gets the resolved path from the scope and opens exactly that.
 */
#include "app/asset_file.hpp"

#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/unique_fd.hpp"

namespace ombrel::app {

std::optional<OpenedAssetFile> open_regular_file_without_links(
    const std::filesystem::path& resolved) {
  if (!resolved.is_absolute()) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& part : resolved.relative_path()) {
    if (part.empty()) continue;  // trailing separator
    // Refused rather than walked, since "." or ".." would step off the checked path.
    if (part == "." || part == "..") return std::nullopt;
    names.push_back(part.string());
  }
  if (names.empty()) return std::nullopt;

  UniqueFd dir(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return std::nullopt;
  // Every name but the last is a folder: for /a/b/c.txt, a and then b are each opened relative to
  // the previous descriptor, and c.txt last.
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    // With O_NOFOLLOW a link opens as itself, which O_DIRECTORY then refuses.
    dir.reset(::openat(dir.get(), names[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0) return std::nullopt;
  }
  UniqueFd file(::openat(dir.get(), names.back().c_str(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file) return std::nullopt;
  struct stat info {};
  // The size comes from the descriptor that is returned, so it describes the file actually opened.
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  // Only there so that a FIFO could not hold the open; readers of a file expect blocking reads.
  ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
  return OpenedAssetFile{std::move(file), static_cast<std::uint64_t>(info.st_size)};
}

std::optional<OpenedAssetFile> open_asset_file(const AssetScope& scope,
                                               const std::filesystem::path& path) {
  auto resolved = scope.resolve_allowed(path);
  if (!resolved) return std::nullopt;
  return open_regular_file_without_links(*resolved);
}

}  // namespace ombrel::app
