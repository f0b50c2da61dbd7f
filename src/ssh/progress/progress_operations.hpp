#pragma once

// The operations that report on "fs-progress://<opId>" and can be cancelled by their id: the
// map from a running operation's id to its cancel flag, and fsop_cancel. The SSH layer's exec
// with progress and the file manager's long operations share it, so it lives with the lowest
// of them.
//
// The map holds nothing but the flag: an operation keeps its own copy and tests it at its
// check points without touching the map. Ids are the callers' own, so two operations may
// share one; the later registration then takes the id over.

#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/app_error.hpp"

namespace ombrel::ssh {

// A stop source, so that a cancel also wakes an operation waiting on its stop token.
using CancelFlag = std::stop_source;

class ProgressOperationRegistry {
 public:
  // Puts `flag` under `op_id`; a flag already there is forgotten, and the operation holding
  // it runs on out of reach of cancel.
  void register_operation(const std::string& op_id, CancelFlag flag);
  // Sets the flag under `op_id`; nothing when none is registered.
  void cancel(std::string_view op_id);
  // Removes whatever is registered under `op_id`, also a later operation's flag.
  void unregister(std::string_view op_id);

 private:
  std::mutex mutex_;
  std::map<std::string, CancelFlag, std::less<>> flags_;
};

// The process-wide registry, made on first use and kept until the process ends.
ProgressOperationRegistry& progress_operation_registry();

// fsop_cancel: cancels the operation registered under `op_id`, if any. Replies null always.
Result<void> fsop_cancel(std::string op_id);

}  // namespace ombrel::ssh
