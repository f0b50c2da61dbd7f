#pragma once

// Replacing the journal file durably: a temporary sibling ".tmp" followed by six letters
// or digits, created exclusively with mode 0600, written and synced, renamed over the
// journal, then the folder synced. A failure removes the temporary file, so the previous
// journal stays whole and nothing is left beside it.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/app_error.hpp"
#include "base/os_error.hpp"
#include "base/unique_fd.hpp"

namespace ombrel::transfers {

// The failure texts: "transfer journal has no parent"; the system's description for the
// folder's creation, either sync and opening the folder; that description, " at path " and
// the temporary path in double quotes for creating and writing the temporary file;
// "failed to persist temporary file: " and the description for the rename.
Result<void> write_journal_file(const std::filesystem::path& path, std::string_view text);

// The same with the text handed over in pieces, each written to the temporary file as it
// comes, so that a large journal never has to exist whole in memory. `produce` passes every
// piece, in order, to the function it is given and returns the first failure that function
// reported (or its own).
//
// With `replaced`, the file the journal replaced is held open there, so that the caller
// decides when the system frees it: for a large journal, freeing it is most of the rename's
// cost, and a caller holding a lock can let it go afterwards.
using JournalPieces = std::function<Result<void>(std::string_view piece)>;
Result<void> write_journal_file(const std::filesystem::path& path,
                                const std::function<Result<void>(const JournalPieces&)>& produce,
                                UniqueFd* replaced = nullptr);

// The same failure text with the temporary file's random name left out: two failed writes
// for one cause name two different temporary files, and must still count as one failure.
std::string failure_without_temporary_name(std::string_view text);

// The pieces the change log shares. Writes the whole text at the descriptor's position; a
// failure is the system's description, " at path " and `name` in double quotes.
Result<void> write_all(int fd, std::string_view text, const std::filesystem::path& name);
// Full syncs, retried when a signal interrupts them: the system's error number, or 0.
int sync_descriptor(int fd);
int sync_descriptor_data(int fd);
Result<void> sync_folder(const std::filesystem::path& folder);

using ombrel::os_error_text;

}  // namespace ombrel::transfers
