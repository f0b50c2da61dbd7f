/*
 * Applies the folder workers' shared rule for symbolic links and waits for the user's answer to a
 * conflict question. take_current_answer empties the entry's decision slot under its lock. It
 * returns the decisions only when they were stored for the request that is current now.
 * wait_conflict_decision loops: stop flags first, then the slot, then a wait on the notifier of at
 * most kConflictTick.
 */
#include "transfers/folder_policy.hpp"

#include "transfers/transfer_metadata.hpp"

namespace ombrel::transfers {
namespace {

std::optional<ConflictDecisions> take_current_answer(TransferEntry& entry) {
  auto taken = entry.control->conflict_decisions.with(
      [](std::optional<ConflictDecisionSlot>& slot) { return std::exchange(slot, std::nullopt); });
  // The slot is emptied even when the request differs, so an answer to an older question is thrown
  // away and cannot satisfy the next one.
  if (taken && taken->request == entry.conflict_request.load()) {
    return std::move(taken->decisions);
  }
  return std::nullopt;
}

}  // namespace

Expected<void, AppError> symlink_policy_check(TransferEntry& entry, const std::string& path) {
  if (transfer_metadata_options(entry).reject_symlinks) {
    return unexpected(parse_app_error("symbolic link rejected by transfer policy: " + path));
  }
  entry.skipped_symlinks.fetch_add(1);
  entry.details.with([&](std::vector<PathResult>& details) {
    details.push_back(
        PathResult{path, std::nullopt, "skipped", std::string("symbolic links are not followed")});
  });
  return {};
}

asio::awaitable<Expected<ConflictDecisions, AppError>> wait_conflict_decision(
    TransferEntry& entry) {
  for (;;) {
    if (auto stop = check_transfer_flags(entry)) co_return unexpected(parse_app_error(*stop));
    if (auto answer = take_current_answer(entry)) co_return std::move(*answer);
    // A timed-out wait loops back to the stop flags, so a pause or cancel is seen within about one
    // tick even when no answer ever arrives.
    if (co_await entry.control->conflict_notify.wait_for(kConflictTick)) {
      if (auto answer = take_current_answer(entry)) co_return std::move(*answer);
    }
  }
}

}  // namespace ombrel::transfers
