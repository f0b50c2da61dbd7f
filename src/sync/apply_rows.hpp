#pragma once

// One row of an apply: the checks every row makes, then the folder made, the path deleted or
// the file copied. The working inventories learn each folder the apply makes, so that the
// rechecks of the rows below it find it.

#include <memory>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "sftp/sftp_client.hpp"
#include "ssh/progress/progress_operations.hpp"
#include "sync/change_classification.hpp"
#include "sync/plan_apply.hpp"

namespace ombrel::sync {

inline constexpr std::string_view kOwnerPausedOrRemoved = "sync rule is paused or removed";
inline constexpr std::string_view kDeletionBlocked =
    "mirror deletion blocked by an earlier sync failure";

struct CreatedDirectory {
  std::string path;
  std::string local_path;
  std::string remote_path;
};

// A plan's inventory as the apply sees it: the plan's own until the apply first records a
// folder it made, then a copy of its own.
class WorkingInventory {
 public:
  explicit WorkingInventory(SharedInventory planned) : view_(std::move(planned)) {}
  const Inventory& get() const { return *view_; }
  Inventory& edit() {
    if (!own_) {
      own_ = std::make_shared<Inventory>(*view_);
      view_ = own_;
    }
    return *own_;
  }

 private:
  SharedInventory view_;
  std::shared_ptr<Inventory> own_;
};

// What one apply carries from row to row.
struct ApplyState {
  WorkingInventory local;
  WorkingInventory remote;
  std::vector<CreatedDirectory> created;
  bool failed = false;  // some earlier row did not complete
};

struct RowContext {
  ApplyEnv& env;
  const SyncPlan& plan;
  sftp::SftpClient& client;
  const ssh::CancelFlag& cancel;
  ApplyState& state;
};

std::string local_path_of(const SyncPlan& plan, const std::string& relative);
std::string remote_path_of(const SyncPlan& plan, const std::string& relative);
std::string target_path_of(const SyncPlan& plan, const std::string& relative);

bool owner_enabled(const RowContext& context);

asio::awaitable<Result<void>> apply_row(RowContext& context, const Change& row);

// Defined in row_transfer.cpp: the parent check and the row's guarded transfer.
asio::awaitable<Result<void>> copy_file_row(RowContext& context, const Change& row);

}  // namespace ombrel::sync
