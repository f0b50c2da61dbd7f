/*
 * Lets a transfer worker wait for the answer to its current conflict question by polling the
 * entry's decision slot, with a stop-flag check before each look.
 */
#include "transfers/conflict_wait.hpp"

#include <utility>

namespace ombrel::transfers {

std::optional<ConflictDecisions> take_current_decision(TransferEntry& entry) {
  // Every take empties the slot, so a stale answer is discarded rather than seen again.
  std::optional<ConflictDecisionSlot> taken = entry.control->conflict_decisions.with(
      [](std::optional<ConflictDecisionSlot>& slot) { return std::exchange(slot, std::nullopt); });
  if (!taken || taken->request != entry.conflict_request.load()) return std::nullopt;
  return std::move(taken->decisions);
}

asio::awaitable<Expected<ConflictDecisions, AppError>> wait_conflict_decision(
    TransferClock& clock, TransferEntry& entry, std::chrono::milliseconds poll) {
  while (true) {
    // Stop flags are checked before the slot, so a paused or cancelled entry returns even when an
    // answer is waiting.
    if (auto stopped = check_transfer_flags(entry)) co_return unexpected(parse_app_error(*stopped));
    if (auto decisions = take_current_decision(entry)) co_return std::move(*decisions);
    co_await clock.sleep_for(poll);
  }
}

}  // namespace ombrel::transfers
