#pragma once

// Installing an update package (a gzip-compressed tar whose entries lie under one top
// folder) as the new content of the install directory. The package is unpacked into a new
// folder beside the install directory and the two are swapped in one step, so the
// installed copy is either the old one, untouched, or the new one, whole. Blocking.

#include <filesystem>
#include <string_view>

#include "base/app_error.hpp"

namespace ombrel::app {

// Installed copies carry this file in their install directory; a build tree does not, and
// is never replaced.
inline constexpr std::string_view kInstallMarker = "ombrel.install";

// The directory of `executable` when it holds the marker, else "not an installed copy: <dir>".
Result<std::filesystem::path> installed_copy_dir(const std::filesystem::path& executable);

// Unpacks with the first component of every entry dropped; refuses absolute paths, ".."
// components, hard links, devices, FIFOs, sockets and symbolic links that point outside the
// new content, and restores neither owners nor set-id bits. A refused move gives "Failed to
// move the new app into place". Any failure leaves `install_dir` as it was and removes the
// new folder; on success the old content is removed. The package is read from the start
// of `package_fd`, piece by piece.
Result<void> install_update_package(int package_fd, const std::filesystem::path& install_dir);

}  // namespace ombrel::app
