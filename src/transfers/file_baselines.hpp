#pragma once

// What a folder transfer records per file in its entry's baselines (the journal's `upload`
// member), keyed by the file's source path: the source's identity when the file was planned,
// its target, and whether the transfer skipped it or has put it in place. A restarted folder
// transfer plans again from these records: it asks no question about a file it already
// planned, and trusts a copy as finished only when it committed that copy from a source that
// has not changed since.

#include <cstdint>
#include <optional>
#include <string>

#include "transfers/transfer_entry.hpp"

namespace ombrel::transfers {

std::optional<UploadBaseline> baseline_of(const TransferEntry& entry, const std::string& source);
void set_baseline(TransferEntry& entry, const std::string& source, UploadBaseline baseline);
// How far the file got when its copy ended, and whether it was put in place; a file without
// a record is left alone.
void record_copy_end(TransferEntry& entry, const std::string& source, std::uint64_t offset,
                     bool committed);

}  // namespace ombrel::transfers
