#pragma once

// Steps both folder workers take the same way: what a symbolic link in the tree means, and
// waiting for the user's answer to a conflict question without holding a slot or session.

#include <string>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "transfers/transfer_entry.hpp"

namespace ombrel::transfers {

inline constexpr std::chrono::milliseconds kConflictTick{100};

// Links are never followed: refused when the options say so, else counted and recorded as
// skipped.
Expected<void, AppError> symlink_policy_check(TransferEntry& entry, const std::string& path);

// The decisions stored for the entry's current conflict request; "cancelled" or "paused"
// when the transfer stops first. Answers stored for an older request are dropped.
asio::awaitable<Expected<ConflictDecisions, AppError>> wait_conflict_decision(TransferEntry& entry);

}  // namespace ombrel::transfers
