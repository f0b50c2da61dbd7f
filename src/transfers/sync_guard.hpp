#pragma once

// What the transfer engine asks of folder sync: whether a sync-owned copy may still
// commit, and whether a sync rule still owns a transfer. Folder sync registers its own
// implementation when it lands; until then no rule exists, so a "sync-rule:" owner counts
// as a removed rule.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.hpp"
#include "transfers/transfer_entry.hpp"

namespace ombrel::transfers {

inline constexpr std::string_view kSyncRuleOwnerPrefix = "sync-rule:";

class SyncGuard {
 public:
  virtual ~SyncGuard() = default;
  // Changes nothing. The entry's cancel flag (sftp.sync_cancelled: cancelled), then its
  // pause flag, then the owning rule, then the guard's recorded identities.
  virtual Expected<void, AppError> check_sync_guard(const TransferEntry& entry) = 0;
  // True for no owner or an owner that is not a sync rule; else whether that rule is
  // enabled and not marked.
  virtual bool sync_owner_enabled(const std::optional<std::string>& task_id) = 0;
};

// The guard that holds while no folder sync is built.
std::shared_ptr<SyncGuard> make_ruleless_sync_guard();

}  // namespace ombrel::transfers
