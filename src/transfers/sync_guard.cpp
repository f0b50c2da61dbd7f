#include "transfers/sync_guard.hpp"

namespace ombrel::transfers {
namespace {

bool owned_by_rule(const std::optional<std::string>& task_id) {
  return task_id && task_id->starts_with(kSyncRuleOwnerPrefix);
}

class RulelessSyncGuard final : public SyncGuard {
 public:
  asio::awaitable<Expected<void, AppError>> check_sync_guard(const TransferEntry& entry,
                                                             sftp::SftpClient&) override {
    // A recorded guard is only ever written by a folder-sync apply, which registers the
    // guard that compares its identities; without folder sync there is nothing to compare.
    co_return check_guard_flags(entry, *this);
  }
  bool sync_owner_enabled(const std::optional<std::string>& task_id) override {
    return !owned_by_rule(task_id);
  }
};

}  // namespace

Expected<void, AppError> check_guard_flags(const TransferEntry& entry, SyncGuard& guard) {
  if (entry.cancelled().load()) {
    return unexpected(AppError{ErrorCode::kSftpSyncCancelled, "cancelled"});
  }
  if (entry.paused().load()) return unexpected(parse_app_error("paused"));
  // Copied out under the presentation's lock, which is not held while the owner is asked.
  const std::optional<std::string> owner = entry.presentation.get().task_id;
  if (!guard.sync_owner_enabled(owner)) {
    return unexpected(parse_app_error("sync rule is paused or removed"));
  }
  return {};
}

std::shared_ptr<SyncGuard> make_ruleless_sync_guard() {
  return std::make_shared<RulelessSyncGuard>();
}

}  // namespace ombrel::transfers
