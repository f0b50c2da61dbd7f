#include "transfers/operation_registry.hpp"

namespace ombrel::transfers {

OperationGuard::~OperationGuard() {
  if (registry_ != nullptr) registry_->release(op_id_);
}

Expected<OperationGuard, AppError> OperationRegistry::register_operation(const std::string& op_id) {
  ssh::CancelFlag cancel;
  {
    std::lock_guard lock(mutex_);
    if (!flags_.try_emplace(op_id, cancel).second) {
      return unexpected(parse_app_error(kOperationAlreadyRunning));
    }
  }
  return OperationGuard(*this, op_id, std::move(cancel));
}

void OperationRegistry::cancel(std::string_view op_id) {
  ssh::CancelFlag flag(std::nostopstate);
  {
    std::lock_guard lock(mutex_);
    auto entry = flags_.find(op_id);
    if (entry == flags_.end()) return;
    flag = entry->second;
  }
  // Outside the lock: a stop runs the operation's stop callbacks.
  flag.request_stop();
}

void OperationRegistry::release(const std::string& op_id) {
  std::lock_guard lock(mutex_);
  flags_.erase(op_id);
}

OperationRegistry& operation_registry() {
  // Never destroyed: a task still running at exit may release its id after static destruction.
  static auto* registry = new OperationRegistry();
  return *registry;
}

Result<void> file_operation_cancel(std::string op_id) {
  operation_registry().cancel(op_id);
  return {};
}

}  // namespace ombrel::transfers
