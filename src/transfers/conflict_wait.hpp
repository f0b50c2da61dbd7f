#pragma once

// Waiting for the user's answer to a transfer's conflict question. The answer is taken
// from the entry's decision slot only when it names the question the entry asks now, so
// an answer that arrives late for an older question never decides a newer one.

#include <chrono>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "transfers/transfer_clock.hpp"
#include "transfers/transfer_entry.hpp"

namespace ombrel::transfers {

inline constexpr std::chrono::milliseconds kConflictPoll{100};

// The decisions for the entry's current conflict request, or "cancelled" or "paused" when
// the entry stops first. Polls the slot once at once, then every `poll`.
asio::awaitable<Expected<ConflictDecisions, AppError>> wait_conflict_decision(
    TransferClock& clock, TransferEntry& entry, std::chrono::milliseconds poll = kConflictPoll);

// Takes what the slot holds; the map when it answers the current request, else nothing
// (and the stale answer is gone).
std::optional<ConflictDecisions> take_current_decision(TransferEntry& entry);

}  // namespace ombrel::transfers
