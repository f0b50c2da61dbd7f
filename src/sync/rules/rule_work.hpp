#pragma once

// What stopping a rule reaches outside the rule store: the cancel flag of its operation
// and its unfinished transfers. The first two are asked under the store's lock (the store
// lock comes first in the lock order); cancelling a transfer writes the transfer journal,
// so it is done only after the store's lock is released.

#include <memory>
#include <string>
#include <vector>

#include "base/app_error.hpp"
#include "base/event_sink.hpp"
#include "transfers/operation_registry.hpp"
#include "transfers/transfer_engine.hpp"

namespace ombrel::sync {

class RuleWork {
 public:
  virtual ~RuleWork() = default;
  // No effect when no operation runs under the id.
  virtual void cancel_operation(const std::string& operation_id) = 0;
  // The ids of the transfers owned by `owner` that are not finished.
  virtual std::vector<std::string> unfinished_transfers(const std::string& owner) = 0;
  virtual Expected<void, AppError> cancel_transfer(const std::string& transfer_id) = 0;
};

// The process's operations, and transfers of `engine` announced through `events`.
std::unique_ptr<RuleWork> make_rule_work(transfers::OperationRegistry& operations,
                                         transfers::TransferEngine& engine, EventSink& events);

}  // namespace ombrel::sync
