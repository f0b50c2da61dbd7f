#pragma once

// The operations stopped by file_operation_cancel: file operations, remote searches and
// folder sync's runs. (The operations that report on "fs-progress://" have a registry of
// their own, ssh/progress.) Unlike that one, an id may run only once at a time: a second
// operation under a running id is refused.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/app_error.hpp"
#include "ssh/progress/progress_operations.hpp"

namespace ombrel::transfers {

class OperationRegistry;

// Holds an id for its operation; the id is free again when the guard goes.
class OperationGuard {
 public:
  OperationGuard(OperationRegistry& registry, std::string op_id, ssh::CancelFlag cancel)
      : registry_(&registry), op_id_(std::move(op_id)), cancel_(std::move(cancel)) {}
  OperationGuard(OperationGuard&& other) noexcept
      : registry_(std::exchange(other.registry_, nullptr)),
        op_id_(std::move(other.op_id_)),
        cancel_(std::move(other.cancel_)) {}
  OperationGuard& operator=(OperationGuard&&) = delete;
  ~OperationGuard();

  const std::string& op_id() const { return op_id_; }
  const ssh::CancelFlag& cancel() const { return cancel_; }
  bool cancelled() const { return cancel_.stop_requested(); }

 private:
  OperationRegistry* registry_;
  std::string op_id_;
  ssh::CancelFlag cancel_;
};

inline constexpr const char* kOperationAlreadyRunning = "operation already running";

class OperationRegistry {
 public:
  // "operation already running" while the id is held.
  Expected<OperationGuard, AppError> register_operation(const std::string& op_id);
  // Sets the flag of a running id; nothing for an unknown one.
  void cancel(std::string_view op_id);

 private:
  friend class OperationGuard;
  void release(const std::string& op_id);

  std::mutex mutex_;
  std::map<std::string, ssh::CancelFlag, std::less<>> flags_;
};

// The process-wide registry, made on first use and kept until the process ends.
OperationRegistry& operation_registry();

// file_operation_cancel: replies null always.
Result<void> file_operation_cancel(std::string op_id);

}  // namespace ombrel::transfers
