#pragma once

// After a rule run applied a list of changes: each completed path read again on both sides,
// and recorded as the new common state only when the source side is still what the plan
// was made from and both sides now hold the same thing. Anything else leaves the baseline
// as it was, so the next run decides the path again.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "sftp/sftp_client.hpp"
#include "sync/inventory.hpp"
#include "sync/rule_run/run_baseline.hpp"
#include "sync/rules/sync_rule.hpp"

namespace ombrel::sync {

// The entry at `relative` below `root`, none when it is missing (also when a folder on the
// way is gone: a deleted folder takes its contents with it). The root must still be a real
// folder ("sync root changed: <root>"), and every folder on the way must still be one
// ("path changed during sync; compare again: <path>").
Result<std::optional<Identity>> recheck_local_rule_path(const std::string& root,
                                                        std::string_view relative);
asio::awaitable<Result<std::optional<Identity>>> recheck_remote_rule_path(sftp::SftpClient& client,
                                                                          std::string root,
                                                                          std::string relative);

struct VerifyRequest {
  std::string local_root;
  std::string remote_root;
  bool upload = true;      // the source side: local for uploads, remote for downloads
  const Inventory* local;  // the inventories the plan was made from
  const Inventory* remote;
  std::vector<std::string> completed;  // in result order
  std::function<bool()> still_enabled;
};

// Reads the remote side through `client` (the caller's session: a run opens one for its
// first verification, keeps it for the next and closes it when it is done applying). A
// failed read, or a rule that stopped being enabled ("sftp.sync_cancelled"), ends the
// verification with that error. Paths confirmed before it stay confirmed in `baseline`.
asio::awaitable<Expected<void, AppError>> verify_completed_paths(VerifyRequest request,
                                                                 sftp::SftpClient& client,
                                                                 RunBaseline& baseline);

}  // namespace ombrel::sync
