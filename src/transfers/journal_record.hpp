#pragma once

// The journal file's one top-level record and its text form.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "transfers/transfer_records.hpp"

namespace ombrel::transfers {

inline constexpr std::uint32_t kJournalVersion = 1;

struct Journal {
  std::uint32_t version = kJournalVersion;
  Limits limits;
  std::vector<Task> tasks;
  friend bool operator==(const Journal&, const Journal&) = default;
};

// The record, or the reader's message with " at line L column C". The version is not
// checked here: the loader tells an unknown version apart from an unreadable text.
Expected<Journal, std::string> parse_journal_text(std::string_view text);

// Compact JSON, no trailing line break.
std::string journal_text(const Journal& journal);

}  // namespace ombrel::transfers
