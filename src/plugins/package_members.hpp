#pragma once

// What a plugin package may hold, judged from the system tar's two listings before anything
// is extracted: only regular files and directories, no more of them than a plugin could
// need and no more bytes once unpacked (a package of a few kilobytes can unpack to
// gigabytes), and only names that stay below the extraction folder on every platform (no
// absolute, "..", empty, drive-letter, backslash, control-character or AppleDouble names).

#include <cstdint>
#include <string_view>

#include "base/app_error.hpp"

namespace ombrel::plugins {

// Generous for plugins, which are web assets and at most a few helper programs.
inline constexpr std::uint64_t kMaxPluginPackageMembers = 10'000;
inline constexpr std::uint64_t kMaxPluginInstalledBytes = 256ull * 1024 * 1024;

// `tar -tv --numeric-owner` output, one member a line ("<mode> <uid>/<gid> <size> ..."):
// every mode string must begin with "-" or "d", there may be at most
// kMaxPluginPackageMembers lines, and their sizes (as unpacked: a sparse member counts in
// full) may add up to at most kMaxPluginInstalledBytes. The owner is read as numbers, since
// an owner name from the archive could hold blanks and shift the size column.
Result<void> check_listed_members(std::string_view long_listing);

// `tar -t` output: one member name per line.
Result<void> check_member_names(std::string_view name_listing);

}  // namespace ombrel::plugins
