#pragma once

// An exclusive scope over a comparison's or an apply's roots, held from the wait that took
// it until the operation returns, whatever its outcome.

#include <memory>
#include <utility>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "ssh/progress/progress_operations.hpp"
#include "transfers/sync_scope.hpp"

namespace ombrel::sync {

class HeldScope {
 public:
  HeldScope(transfers::ScopeGate& gate, transfers::ScopeGuard guard)
      : gate_(gate), guard_(std::move(guard)) {}
  HeldScope(const HeldScope&) = delete;
  HeldScope& operator=(const HeldScope&) = delete;
  ~HeldScope() { gate_.release(guard_); }

 private:
  transfers::ScopeGate& gate_;
  transfers::ScopeGuard guard_;
};

// Waits for `scope` as an exclusive one; the operation's cancel ends the wait with
// sftp.sync_cancelled.
asio::awaitable<Expected<std::unique_ptr<HeldScope>, AppError>> hold_exclusive_scope(
    transfers::ScopeGate& gate, transfers::SyncScope scope, const ssh::CancelFlag& cancel);

}  // namespace ombrel::sync
