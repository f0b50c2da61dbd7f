#pragma once

// Opening a file for the local-file protocol. Checking a path and then opening it by name
// leaves a gap: a link put in place of the file, or of a folder above it, between the two
// steps leads the open outside the scope. So the path is resolved and checked once, and
// exactly the resolved path is opened, one component at a time, refusing every link.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "app/asset_scope.hpp"
#include "base/unique_fd.hpp"

namespace ombrel::app {

struct OpenedAssetFile {
  UniqueFd fd;  // read-only, close-on-exec
  std::uint64_t size = 0;
};

// Opens `path` when `scope` allows it and it is a regular file; nothing otherwise.
std::optional<OpenedAssetFile> open_asset_file(const AssetScope& scope,
                                               const std::filesystem::path& path);

// Opens the absolute path `resolved` without following a link at any component; nothing
// when a component is a link or missing, or the file is not a regular file. A FIFO is
// refused without waiting for a writer.
std::optional<OpenedAssetFile> open_regular_file_without_links(
    const std::filesystem::path& resolved);

}  // namespace ombrel::app
