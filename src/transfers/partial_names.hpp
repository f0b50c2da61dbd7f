#pragma once

// Names beside a transfer's target. The partial carries the owner token, so that a
// restarted transfer finds its own bytes again and never takes another transfer's for them.

#include <cstddef>
#include <string>
#include <string_view>

#include "transfers/transfer_entry.hpp"

namespace ombrel::transfers {

inline constexpr std::string_view kPartialSuffix = ".ombrel-part";
inline constexpr std::string_view kBackupSuffix = ".ombrel-bak";

// "<target>.<owner>.ombrel-part"; see kLongestName for a target whose name is long.
std::string partial_file_name(const TransferEntry& entry, std::string_view target);
// Byte-exact suffix test; folder scans skip such names.
bool is_partial_name(std::string_view name);
// "<target>.ombrel-bak": where an existing target waits while the partial takes its place;
// shortened as the partial's name is.
std::string backup_file_name(std::string_view target);

// The longest file name the file systems on either side take. A name that the added suffix
// would push past it is replaced, in the partial's and the backup's names only, by a digest
// of it (32 hexadecimal digits), so that any name that can exist can be transferred; the
// rule depends on nothing but the target and the suffix, so a restarted transfer finds its
// partial again, and the suffixes stay as they are for the scans that skip partials.
inline constexpr std::size_t kLongestName = 255;

}  // namespace ombrel::transfers
