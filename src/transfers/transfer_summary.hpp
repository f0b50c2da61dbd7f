#pragma once

// The list-wide view of one transfer, sent on "transfers://changed" and by
// transfers_snapshot. Its keys come out in byte order, as for every object the core
// assembles key by key.

#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "transfers/transfer_registry.hpp"

namespace ombrel::transfers {

// Nothing for an entry without a definition. Holds the definition's lock for the whole build.
std::optional<Json> build_transfer_summary(const std::string& id, const TransferEntry& entry);
Json summaries_of_transfers(const std::vector<TransferPair>& pairs);

// The last component of a source path, or the whole path when it has none (the root, or a
// path ending in "..").
std::string transfer_file_name(const std::string& path);

}  // namespace ombrel::transfers
