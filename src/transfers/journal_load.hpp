#pragma once

// Restoring the transfer registry and the limits from transfers.json, and the changes its
// log holds after it (journal_change_log.hpp), at start-up. A
// journal that exists but cannot be used is left as it is: the failure is kept as the
// journal's load error, which every later write returns until the next start, and one line
// goes to standard error.

#include <filesystem>
#include <optional>

#include "base/app_error.hpp"
#include "transfers/transfer_engine.hpp"

namespace ombrel::transfers {

inline constexpr std::string_view kJournalFileName = "transfers.json";
inline constexpr std::string_view kJournalUnavailable = "Transfer journal unavailable: ";

// The journal at `path` with the changes its log holds after it; nothing when the file
// does not exist. Fails with the loader's texts ("read transfer journal: ...",
// "unsupported transfer journal version").
Result<std::optional<Journal>> read_transfer_journal(const std::filesystem::path& path);

// True when the journal was restored or found missing: writes are enabled and the ticker
// may start. `data_dir` is the resolved application data folder, or why it has none.
bool load_transfer_journal(TransferEngine& engine, const Result<std::filesystem::path>& data_dir);

}  // namespace ombrel::transfers
