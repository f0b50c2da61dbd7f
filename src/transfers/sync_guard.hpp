#pragma once

// What the transfer engine asks of folder sync: whether a sync-owned copy may still
// commit, and whether a sync rule still owns a transfer. Folder sync registers its own
// implementation when it lands; until then no rule exists, so a "sync-rule:" owner counts
// as a removed rule.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "transfers/transfer_entry.hpp"

namespace ombrel::sftp {
class SftpClient;
}

namespace ombrel::transfers {

inline constexpr std::string_view kSyncRuleOwnerPrefix = "sync-rule:";

class SyncGuard {
 public:
  virtual ~SyncGuard() = default;
  // Changes nothing. The entry's cancel flag (sftp.sync_cancelled: cancelled), then its
  // pause flag, then the owning rule, then the guard's recorded identities: the local side
  // read again from disk, the remote side through `client`, the transfer's own session.
  virtual asio::awaitable<Expected<void, AppError>> check_sync_guard(const TransferEntry& entry,
                                                                     sftp::SftpClient& client) = 0;
  // True for no owner or an owner that is not a sync rule; else whether that rule is
  // enabled and not marked.
  virtual bool sync_owner_enabled(const std::optional<std::string>& task_id) = 0;
};

// What every guard checks first, in this order: the entry's cancel flag
// (sftp.sync_cancelled: cancelled), its pause flag ("paused"), then its owner through
// `guard` ("sync rule is paused or removed"). The transfer runner tells a cancel and a
// pause from a failure by those detail words.
Expected<void, AppError> check_guard_flags(const TransferEntry& entry, SyncGuard& guard);

// The guard that holds while no folder sync is built.
std::shared_ptr<SyncGuard> make_ruleless_sync_guard();

}  // namespace ombrel::transfers
