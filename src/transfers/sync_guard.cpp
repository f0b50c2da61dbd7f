#include "transfers/sync_guard.hpp"

namespace ombrel::transfers {
namespace {

bool owned_by_rule(const std::optional<std::string>& task_id) {
  return task_id && task_id->starts_with(kSyncRuleOwnerPrefix);
}

class RulelessSyncGuard final : public SyncGuard {
 public:
  Expected<void, AppError> check_sync_guard(const TransferEntry& entry) override {
    if (entry.cancelled().load())
      return unexpected(AppError{ErrorCode::kSftpSyncCancelled, "cancelled"});
    if (entry.paused().load()) return unexpected(parse_app_error("paused"));
    if (owned_by_rule(entry.presentation.get().task_id)) {
      return unexpected(parse_app_error("sync rule is paused or removed"));
    }
    // A recorded guard is only ever written by a folder-sync apply, which registers the
    // guard that compares its identities; without folder sync there is nothing to compare.
    return {};
  }
  bool sync_owner_enabled(const std::optional<std::string>& task_id) override {
    return !owned_by_rule(task_id);
  }
};

}  // namespace

std::shared_ptr<SyncGuard> make_ruleless_sync_guard() {
  return std::make_shared<RulelessSyncGuard>();
}

}  // namespace ombrel::transfers
