#include "sync/held_scope.hpp"

#include <atomic>
#include <stop_token>

namespace ombrel::sync {

asio::awaitable<Expected<std::unique_ptr<HeldScope>, AppError>> hold_exclusive_scope(
    transfers::ScopeGate& gate, transfers::SyncScope scope, const ssh::CancelFlag& cancel) {
  // The gate polls a flag of its own; the operation's cancel sets it.
  auto cancel_seen = std::make_shared<std::atomic<bool>>(false);
  std::stop_callback forward_cancel(cancel.get_token(),
                                    [cancel_seen] { cancel_seen->store(true); });
  auto taken = co_await gate.check_sync_scope(std::move(scope), cancel_seen);
  if (!taken) co_return unexpected(parse_app_error(taken.error()));
  co_return std::make_unique<HeldScope>(gate, std::move(*taken));
}

}  // namespace ombrel::sync
