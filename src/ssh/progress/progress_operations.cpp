#include "ssh/progress/progress_operations.hpp"

#include <utility>

namespace ombrel::ssh {

void ProgressOperationRegistry::register_operation(const std::string& op_id, CancelFlag flag) {
  CancelFlag replaced(std::nostopstate);  // released after the lock
  std::lock_guard lock(mutex_);
  auto [entry, inserted] = flags_.try_emplace(op_id, std::move(flag));
  if (!inserted) replaced = std::exchange(entry->second, std::move(flag));
}

void ProgressOperationRegistry::cancel(std::string_view op_id) {
  CancelFlag flag(std::nostopstate);
  {
    std::lock_guard lock(mutex_);
    auto entry = flags_.find(op_id);
    if (entry == flags_.end()) return;
    flag = entry->second;
  }
  // Outside the lock: stopping runs the operation's stop callbacks.
  flag.request_stop();
}

void ProgressOperationRegistry::unregister(std::string_view op_id) {
  std::lock_guard lock(mutex_);
  if (auto entry = flags_.find(op_id); entry != flags_.end()) flags_.erase(entry);
}

ProgressOperationRegistry& progress_operation_registry() {
  // Never destroyed: a task still running at exit may unregister after static destruction.
  static auto* registry = new ProgressOperationRegistry();
  return *registry;
}

Result<void> fsop_cancel(std::string op_id) {
  progress_operation_registry().cancel(op_id);
  return {};
}

}  // namespace ombrel::ssh
