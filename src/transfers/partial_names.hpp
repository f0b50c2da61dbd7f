#pragma once

// Names beside a transfer's target. The partial carries the owner token, so that a
// restarted transfer finds its own bytes again and never takes another transfer's for them.

#include <string>
#include <string_view>

#include "transfers/transfer_entry.hpp"

namespace ombrel::transfers {

inline constexpr std::string_view kPartialSuffix = ".ombrel-part";
inline constexpr std::string_view kBackupSuffix = ".ombrel-bak";

// "<target>.<owner>.ombrel-part"
std::string partial_file_name(const TransferEntry& entry, std::string_view target);
// Byte-exact suffix test; folder scans skip such names.
bool is_partial_name(std::string_view name);
// "<target>.ombrel-bak": where an existing target waits while the partial takes its place.
std::string backup_file_name(std::string_view target);

}  // namespace ombrel::transfers
